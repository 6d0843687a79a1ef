#pragma once

#include "App/Support/AppHarness.h"
#include "BugDetail/BugDetailPane.h"
#include "QtSupport/Screens.h"

#include <QUrl>
#include <memory>
#include <vector>

namespace ostrel::testing {

// A detail pane on screen over a model signed in to the test backend. The backend serves two
// bugs: bug A (the older one, "open", with two attachments, one a log, and a comment of the
// agent's with a file) and bug B (the newer, "investigate", with one comment of the user's).
// Dialogs answer from their queue; pages and folders opened are recorded in `opened`.
class BugDetailTest : public ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An attachment record as the backend keeps it, with a new id.
    static nlohmann::json attachmentJSON(const std::string& bugID, const std::string& filename,
                                         const std::string& kind, std::int64_t size);
    static nlohmann::json bugA();
    static nlohmann::json bugB();
    // Seeds the bugs, signs in, and shows a pane: B is selected (the newest bug).
    BugDetailPane& signedInWithPane(std::vector<nlohmann::json> bugs = {bugA(), bugB()},
                                    QSize size = {820, 900});
    // Selects the bug as an inbox row does and waits until the pane shows it.
    void select(const std::string& bugID);
    bool shows(const std::string& bugID) const;
    // Waits until every task has ended.
    static bool tasksEnded();

    std::unique_ptr<BugDetailPane> pane;
    std::vector<QUrl> opened;
};

inline const std::string commentOfA = "c0ffee00-aaaa-4bbb-8ccc-ddddeeeeffff";
inline const std::string logOfA = "f11e0000-aaaa-4bbb-8ccc-000000000001";

} // namespace ostrel::testing
