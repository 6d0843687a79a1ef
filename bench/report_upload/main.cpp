// Memory of one large bug report: how much the process grows, at its peak, while it builds and
// sends a report of ten files of 50 MB to the test backend program (in a process of its own),
// against the size of the report's body.
//
// The files are made in memory first, as the report form reads them, then handed to the
// upload. Before they are made the process's peak resident size is reset to its current size
// (/proc/self/clear_refs); after the upload, the peak minus that baseline is divided by the
// body's size. The last line is "peak_rss_over_body: X": 2 means the body and one copy of it.
//
// Full run (a release build):
//   cmake --build build/release --target report_upload test_backend
//   build/release/bench/report_upload/report_upload 10 50
// The arguments are the number of files and the megabytes of each.

#include "Support/Measure.h"
#include "Upload/BugUploader.h"
#include "test_backend/TestBackendProcess.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace bravik;

namespace {

constexpr const char* reportKey = "bench-report-key";

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv) {
    ostrel::bench::chooseAllocator();
    QCoreApplication application(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10;
    const long long megabytes = argc > 2 ? std::atoll(argv[2]) : 50;
    if (files < 1 || megabytes < 1) {
        std::fprintf(stderr, "usage: report_upload [files] [megabytes each]\n");
        return 2;
    }
    const nlohmann::json seed = {
        {"apps",
         {{{"id", "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D"},
           {"bundle_id", "org.example.Bench"},
           {"name", "Bench"}}}},
        {"api_keys", {{reportKey, "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D"}}}};
    ostrel::testing::TestBackendProcess backend(
        OSTREL_TEST_BACKEND_PATH, seed, 0,
        ostrel::testing::TestBackendProcess::RequestLines::quiet);
    Configuration configuration;
    configuration.endpoint = QUrl(QString::fromStdString(backend.baseURL()));
    configuration.apiKey = QString::fromLatin1(reportKey);
    const QByteArray logs(64 * 1024, 'l');

    resetPeak();
    const long long baseline = ostrel::bench::statusBytes("VmRSS");
    long long bodyBytes = logs.size();
    double seconds = 0;
    {
        std::vector<AttachmentData> attachments;
        for (int index = 0; index < files; ++index) {
            QByteArray bytes(static_cast<qsizetype>(megabytes * 1024 * 1024),
                             static_cast<char>('a' + index % 26));
            bodyBytes += bytes.size();
            attachments.push_back(
                {"file-" + QString::number(index) + ".mov", "video/quicktime", std::move(bytes)});
        }
        seconds = ostrel::bench::secondsOf([&] {
            BugUploader::upload(configuration, "Large report", "Ten large files.", logs,
                                std::move(attachments), {});
        });
    }
    const long long peak = ostrel::bench::statusBytes("VmHWM") - baseline;

    std::printf("files: %d of %lld MiB\n", files, megabytes);
    std::printf("body_bytes: %lld\n", bodyBytes);
    std::printf("peak_rss_growth_bytes: %lld\n", peak);
    std::printf("upload_seconds: %.3f\n", seconds);
    std::printf("peak_rss_over_body: %.3f\n", static_cast<double>(peak) / bodyBytes);
    return 0;
}
