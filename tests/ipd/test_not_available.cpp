// Operations a caller asks for whose work is not built yet: each refuses with
// 26 and a message that says so, and leaves everything as it was. A success
// that did not do the work would let a caller believe the document changed
// (or was saved) as asked.
#include "global/core/diag.h"
#include "ipselect.h"
#include "ipserialise.h"
#include "test_page_support.h"

#include <functional>
#include <sys/stat.h>

using namespace pagetest;

namespace {

class NotAvailableTest : public PageDocTest
{
};

struct StandIn {
    const char* name;
    // Asks for the operation on page 1 of a one-page document; its result.
    std::function<int(IPDoc*, IPPage*, const std::string& target)> run;
    const char* message;
    // Nothing the refused operation would have done is there.
    std::function<void(IPDoc*, IPPage*, const std::string& target)> unchanged;
};

TEST_F(NotAvailableTest, StandInsRefuseWithTheirMessageAndChangeNothing)
{
    const StandIn cases[] = {
        {"line arrows on the selection",
            [](IPDoc* d, IPPage* page, const std::string&) {
                IPSelect* selection = ipDocGetSelection(d);
                return ipSelectSetArrows(selection, page, 1, 1);
            },
            "Line arrows are not available yet",
            [](IPDoc* d, IPPage* page, const std::string&) {
                EXPECT_EQ(page->editCount, 0);
                EXPECT_EQ(ipDocGetSelection(d)->undoTop, 0);
            }},
    };
    for (const StandIn& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(onePage("/MediaBox [0 0 200 100]").build(), nullptr);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
        std::string target = dir.file(std::string("saved-") + std::to_string(&c - cases) + ".pdf");
        olkClearError();
        EXPECT_EQ(c.run(d, page, target), OLK_E_NOT_AVAILABLE);
        EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
        EXPECT_STREQ(olkGetErrorMessage(), c.message);
        c.unchanged(d, page, target);
    }
}

} // namespace
