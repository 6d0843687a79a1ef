#include "Runtime/BundledResources.h"

#include <QCoreApplication>

namespace ostrel {

std::filesystem::path bundledResourcesFolder() {
    const std::filesystem::path programFolder =
        QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path beside = programFolder / "Resources";
    std::error_code error;
    if (std::filesystem::is_directory(beside, error)) {
        return beside;
    }
    return (programFolder / ".." / "share" / "BravikOstrel" / "Resources").lexically_normal();
}

} // namespace ostrel
