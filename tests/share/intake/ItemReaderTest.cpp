/*
 * Exercises ShareItems::read, which goes through the providers and content texts of shared
 * extension items and folds them into one record of text, links and files. Tests describe the
 * input as SharedItem values, itemsOf turns these into extension items, and describe turns the
 * record back into lines that can be compared. Beside the record, the tests check the log messages
 * and the exact questions put to each provider, since asking or loading more than needed counts as
 * a failure. The log sink is global: a test that replaces `log` must install the new one before it
 * reads.
 */
#include "share/ShareItems.h"
#include "tests/support/Doubles.h"
#include "tests/support/RunOnMain.h"

#include <os/Log.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using doubles::TestProvider;
using Providers = std::vector<std::shared_ptr<TestProvider>>;

const std::string kPropertyList = "com.apple.property-list";
const std::string kURL = "public.url";
const std::string kFileURL = "public.file-url";
const std::string kPlainText = "public.plain-text";
const std::string kPDF = "com.adobe.pdf";

// An item that holds an error stands for a type that is registered but whose load fails, so the
// reader has to go on to the next kind.
const TestProvider::Item kFailure = NSError{"NSItemProviderErrorDomain", -1000, "gone"};

// Wraps the results under the key by which an extension receives the output of its JavaScript
// preprocessing. A property list without that dictionary is not taken for a page.
TestProvider::Item page(PropertyListDictionary results) {
    PropertyListDictionary item;
    item.emplace(NSExtensionJavaScriptPreprocessingResultsKey, std::move(results));
    return TestProvider::Item(std::in_place_type<NSSecureCoding>, std::move(item));
}
TestProvider::Item text(std::string value) {
    return NSSecureCoding(std::move(value));
}
TestProvider::Item url(const char* value) {
    return NSSecureCoding(*URL::URLWithString(value));
}

// A provider with these types and items; its questions go to `journal` under `label`.
std::shared_ptr<TestProvider> provider(std::vector<std::string> types,
                                       std::map<std::string, TestProvider::Item> items = {}) {
    auto p = std::make_shared<TestProvider>();
    // Types and items are independent. A type may be registered without an item, which suits
    // providers that are meant to be classified but not loaded, such as the PDF-only ones.
    p->types = std::move(types);
    p->items = std::move(items);
    return p;
}

// One extension item: its attachments (none at all with `noAttachments`) and content text.
struct SharedItem {
    SharedItem(Providers a = {}, std::optional<std::string> c = std::nullopt)
        : attachments(std::move(a)), contentText(std::move(c)) {}
    Providers attachments;
    std::optional<std::string> contentText;
    // Tells attachments that were never set from a list that is set but empty. A default
    // SharedItem has the empty list.
    bool noAttachments = false;
};

SharedItem withoutAttachments(std::optional<std::string> contentText) {
    SharedItem item({}, std::move(contentText));
    item.noAttachments = true;
    return item;
}

// Keeps the order of the items and of their attachments, on which the order of links, texts and
// log lines in the record depends.
ShareItems::Items itemsOf(const std::vector<SharedItem>& shared) {
    ShareItems::Items items;
    for (const auto& one : shared) {
        auto item = std::make_shared<NSExtensionItem>();
        if (!one.noAttachments) {
            item->setAttachments(
                NSExtensionItem::Attachments(one.attachments.begin(), one.attachments.end()));
        }
        // Without a content text the property is left unset, which is a different input from an
        // empty or blank string.
        if (one.contentText) {
            item->setAttributedContentText(NSAttributedString{*one.contentText});
        }
        items.push_back(item);
    }
    return items;
}

// The record as lines: its text, each link with its title, and each file as the position of its
// provider among `all`.
std::vector<std::string> describe(const ShareItems& record, const Providers& all) {
    std::vector<std::string> lines;
    // An empty text gives no line, so an empty record is described by an empty list.
    if (!record.text().empty()) {
        lines.push_back("text " + record.text());
    }
    for (const auto& link : record.links()) {
        lines.push_back("link " + link.url().absoluteString() +
                        (link.title ? " \"" + *link.title + "\"" : ""));
    }
    for (const auto& file : record.files) {
        std::size_t at = 0;
        // Finds the provider by identity, not by its content, so the record must hold the very
        // object that was passed in. One that is not in `all` gets the number all.size(), one past
        // the last valid position.
        while (at < all.size() && all[at] != file) {
            ++at;
        }
        lines.push_back("file " + std::to_string(at));
    }
    return lines;
}

class ItemReaderTest : public testing::Test {
  protected:
    void SetUp() override { os::setSink(log); }
    // Takes the sink out again, so that later tests in the same process do not write into this
    // one.
    void TearDown() override { os::setSink(nullptr); }

    // Blocks until the whole record is complete, including loads that are delivered later from
    // other threads.
    ShareItems read(const std::vector<SharedItem>& shared) {
        return fixture::runOnMain(ShareItems::read(itemsOf(shared), logger));
    }

    // Replaced by tests that need an empty log or one with info switched off. Assigning it does
    // not change the installed sink; os::setSink has to follow.
    std::shared_ptr<os::MemorySink> log = std::make_shared<os::MemorySink>();
    os::Logger logger{"com.example.test", "share"};
};

TEST_F(ItemReaderTest, FoldsEveryProviderAndContentTextIntoOneRecord) {
    const std::string skipped = "Shared item skipped: not text, a link or a file";
    struct Case {
        std::string name;
        // The providers, numbered in order for "file N" lines, and how they sit in items.
        Providers providers;
        std::vector<SharedItem> items;
        std::vector<std::string> record;
        std::vector<std::string> messages;
    };
    // Providers used by more than one case are made afresh for each.
    const auto pdfOnly = [] { return provider({kPDF}); };
    const auto webLink = [](const char* address) {
        return provider({kURL}, {{kURL, url(address)}});
    };

    // Built step by step because a provider has to appear twice in a case, in the numbered list
    // and inside an item, and both must be the same object for describe to find it.
    std::vector<Case> cases;
    cases.push_back({"no items", {}, {}, {}, {}});
    cases.push_back({"items without attachments and a content text of blanks only",
                     {},
                     {withoutAttachments(" \n\t "), withoutAttachments(std::nullopt), SharedItem()},
                     {},
                     {}});
    cases.push_back({"a content text alone, trimmed",
                     {},
                     {withoutAttachments(" \n Hello there \n ")},
                     {"text Hello there"},
                     {}});
    {
        // The first item's content text is a web address: it becomes the one link, which the
        // second item's content text then titles.
        cases.push_back({"content texts: a link, then its title",
                         {},
                         {{{}, "https://example.com/c"}, {{}, "Its title"}},
                         {"link https://example.com/c \"Its title\""},
                         {}});
    }
    {
        auto p = provider({kPropertyList}, {{kPropertyList, page({{"url", "https://example.com/a"},
                                                                  {"title", "  Page title "},
                                                                  {"selection", "Read it "}})}});
        auto pdf = pdfOnly();
        // The page gives the link, its title and the selection, which becomes the text. The PDF is
        // dropped, as it is only another form of the known page, though its types are still
        // logged. The content text is trimmed to "My note" and takes the place of "Page title".
        cases.push_back(
            {"a browser page, its PDF and a content text replacing the page title",
             {p, pdf},
             {{{p, pdf}, " My note\n"}},
             {"text Read it", "link https://example.com/a \"My note\""},
             {"Shared item types: com.apple.property-list", "Page info: link true, selection true",
              "Shared item types: com.adobe.pdf"}});
    }
    {
        auto p = provider({kPropertyList}, {{kPropertyList, page({{"url", "https://example.com/a"},
                                                                  {"title", "  Page title "}})}});
        cases.push_back({"a page title trimmed by the link rules",
                         {p},
                         {{{p}}},
                         {"link https://example.com/a \"Page title\""},
                         {"Shared item types: com.apple.property-list",
                          "Page info: link true, selection false"}});
    }
    {
        // Neither url nor selection: nothing is added, yet the page is known, so the PDF-only
        // provider goes. A PDF that comes with another type stays.
        auto p = provider({kPropertyList}, {{kPropertyList, page({{"title", "Lonely title"}})}});
        auto pdf = pdfOnly();
        auto pdfFile = provider({kPDF, kFileURL},
                                {{kFileURL, NSSecureCoding(URL::fileURLWithPath("/a/b.pdf"))}});
        // The PDF-only provider comes before the page information and still goes. It therefore
        // cannot be judged when its turn comes, only once the providers after it have been read.
        cases.push_back(
            {"page information without url or selection",
             {pdf, p, pdfFile},
             {{{pdf, p, pdfFile}}},
             {"file 2"},
             {"Shared item types: com.adobe.pdf", "Shared item types: com.apple.property-list",
              "Page info: link false, selection false",
              "Shared item types: com.adobe.pdf, public.file-url"}});
    }
    {
        // The page information cannot be loaded: the same provider is read as a link, and the
        // page flag stays clear, so the PDF-only provider stays.
        auto p = provider({kPropertyList, kURL},
                          {{kPropertyList, kFailure}, {kURL, url("https://example.com/p")}});
        auto pdf = pdfOnly();
        cases.push_back({"page information that cannot be loaded",
                         {p, pdf},
                         {{{p}}, {{pdf}}},
                         {"link https://example.com/p", "file 1"},
                         {"Shared item types: com.apple.property-list, public.url",
                          "Shared item types: com.adobe.pdf"}});
    }
    {
        // The load succeeds but gives a string where a dictionary is expected. No "Page info" line
        // is written, the provider is tried as the other kinds, and as it matches none it is
        // logged as skipped.
        auto p = provider({kPropertyList}, {{kPropertyList, NSSecureCoding(std::string("x"))}});
        cases.push_back({"a property list that is no page and nothing else",
                         {p},
                         {{{p}}},
                         {},
                         {"Shared item types: com.apple.property-list", skipped}});
    }
    {
        auto pdf = pdfOnly();
        // Nothing marks the PDF as a copy of a page, so it stays. The content text is left out,
        // because the record already has a file and no link that it could title.
        cases.push_back({"a PDF-only file without page information",
                         {pdf},
                         {{{pdf}, "A content text"}},
                         {"file 0"},
                         {"Shared item types: com.adobe.pdf"}});
    }
    {
        auto a = webLink("https://example.com/1");
        auto b = webLink("https://example.com/2");
        // With two links there is no single one to title, so neither content text is used.
        cases.push_back({"two links and content texts",
                         {a, b},
                         {{{a, b}, "Ignored"}, {{}, "Ignored too"}},
                         {"link https://example.com/1", "link https://example.com/2"},
                         {"Shared item types: public.url", "Shared item types: public.url"}});
    }
    {
        // A file URL conforms to URL as well; it is never loaded as a link.
        auto file = provider({kFileURL}, {{kFileURL, NSSecureCoding(URL::fileURLWithPath("/a"))}});
        cases.push_back(
            {"a file URL", {file}, {{{file}}}, {"file 0"}, {"Shared item types: public.file-url"}});
    }
    {
        // A web URL that cannot be loaded falls through to the text of the same provider.
        auto p = provider({kURL, kPlainText},
                          {{kURL, kFailure}, {kPlainText, text("https://example.com/t")}});
        // The text is nothing but a web address, so it is recorded as a link and not as text.
        cases.push_back({"a link that cannot be loaded, then its text",
                         {p},
                         {{{p}}},
                         {"link https://example.com/t"},
                         {"Shared item types: public.url, public.plain-text"}});
    }
    {
        // Plain text is content, so it would count as a file; but a text provider ends at the
        // text, loaded or not.
        auto p = provider({kPlainText}, {{kPlainText, kFailure}});
        // No "skipped" message is expected although nothing was added: the provider was recognised
        // as text, and only its load failed.
        cases.push_back({"a text that cannot be loaded",
                         {p},
                         {{{p}}},
                         {},
                         {"Shared item types: public.plain-text"}});
    }
    {
        auto textProvider =
            provider({kPlainText}, {{kPlainText, text("Read https://example.com/a now")}});
        auto link = webLink("https://example.com/a");
        // The address is taken out of the text because the record holds it as a link. The spaces
        // on both sides stay, hence the two in "Read  now". The link is read after the text, so
        // the text cannot be final before the later providers are in.
        cases.push_back(
            {"a text holding a shared link's address",
             {textProvider, link},
             {{{textProvider, link}}},
             {"text Read  now", "link https://example.com/a"},
             {"Shared item types: public.plain-text", "Shared item types: public.url"}});
    }
    {
        auto nothing = provider({"com.example.undeclared", "public.data"});
        auto none = provider({});
        // Being public.data is not enough to count as a file, and the second provider has no types
        // at all, so its log line ends after the colon and space. With the record still empty, the
        // content text becomes its text.
        cases.push_back({"providers of no kind",
                         {nothing, none},
                         {{{nothing}}, {{none}, "Kept as the text"}},
                         {"text Kept as the text"},
                         {"Shared item types: com.example.undeclared, public.data", skipped,
                          "Shared item types: ", skipped}});
    }

    for (const auto& c : cases) {
        // A new sink for each case, so that the messages compared below belong to that case alone.
        log = std::make_shared<os::MemorySink>();
        os::setSink(log);
        const ShareItems record = read(c.items);
        EXPECT_EQ(describe(record, c.providers), c.record) << c.name;
        // Compares the complete list, so an unexpected extra message fails as well as a missing
        // one.
        EXPECT_EQ(log->messages(), c.messages) << c.name;
    }
}

TEST_F(ItemReaderTest, AsksEachQuestionInOrderAndOnlyWhenReached) {
    const std::string plist = "conforms " + kPropertyList;
    const std::string isURL = "conforms " + kURL;
    const std::string isFileURL = "conforms " + kFileURL;
    const std::string isText = "conforms " + kPlainText;
    struct Case {
        std::string name;
        std::shared_ptr<TestProvider> provider;
        std::vector<std::string> questions;
    };
    // The order is page information, link, text, and then file. The file URL question follows only
    // a yes to URL or to text, so it can come up twice for one provider: a file URL must be taken
    // neither as a link nor as a text. Page information ends the questions once it loads, even
    // with empty results, so in the first case the URL type is never asked about.
    const std::vector<Case> cases = {
        {"page information",
         provider({kPropertyList, kURL},
                  {{kPropertyList, page({})}, {kURL, url("https://example.com")}}),
         {plist, "load " + kPropertyList}},
        {"page information that cannot be loaded, then a link",
         provider({kPropertyList, kURL},
                  {{kPropertyList, kFailure}, {kURL, url("https://example.com")}}),
         {plist, "load " + kPropertyList, isURL, isFileURL, "load " + kURL}},
        {"a link that cannot be loaded, then a text",
         provider({kURL, kPlainText}, {{kURL, kFailure}, {kPlainText, text("t")}}),
         {plist, isURL, isFileURL, "load " + kURL, isText, isFileURL, "load " + kPlainText}},
        {"a file URL that is also text",
         provider({kFileURL, kPlainText}),
         {plist, isURL, isFileURL, isText, isFileURL}},
        {"a text",
         provider({kPlainText}, {{kPlainText, text("t")}}),
         {plist, isURL, isText, isFileURL, "load " + kPlainText}},
        {"a file", provider({"public.jpeg"}), {plist, isURL, isText}},
    };
    for (const auto& c : cases) {
        // The record is not needed here; only the questions kept by the provider are compared.
        read({{{c.provider}}});
        EXPECT_EQ(c.provider->questions(), c.questions) << c.name;
    }
}

TEST_F(ItemReaderTest, ReadsOneProviderAtATimeEvenWhenLoadsAreSlow) {
    // Slow loads on the providers' own threads: a reader that started the next provider before the
    // last load arrived would show it in the shared journal.
    Providers providers = {
        provider({kURL}, {{kURL, url("https://example.com/1")}}),
        provider({kPlainText}, {{kPlainText, text("second")}}),
        provider({kPropertyList}, {{kPropertyList, page({{"selection", "third"}})}}),
    };
    const auto journal = std::make_shared<TestProvider::Journal>();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        // All three write to one journal and are told apart by their labels, so the journal shows
        // how their questions interleave and not just the order within each.
        providers[i]->journal = journal;
        providers[i]->label = std::to_string(i);
        providers[i]->delay = std::chrono::milliseconds(20);
    }
    const ShareItems record = read({{providers}});
    // The plain text and the page's selection are joined by a blank line in reading order. The
    // link was read first but is listed last, because describe goes by kind.
    EXPECT_EQ(describe(record, providers),
              (std::vector<std::string>{"text second\n\nthird", "link https://example.com/1"}));
    // The entry that matters is "delivered": it must come before the first question to the next
    // provider. With a 20 ms delay on each load, a reader that went ahead would put "1 conforms"
    // before "0 delivered".
    EXPECT_EQ(
        journal->all(),
        (std::vector<std::string>{
            "0 conforms " + kPropertyList, "0 conforms " + kURL, "0 conforms " + kFileURL,
            "0 load " + kURL, "0 delivered " + kURL, "1 conforms " + kPropertyList,
            "1 conforms " + kURL, "1 conforms " + kPlainText, "1 conforms " + kFileURL,
            "1 load " + kPlainText, "1 delivered " + kPlainText, "2 conforms " + kPropertyList,
            "2 load " + kPropertyList, "2 delivered " + kPropertyList}));
}

TEST_F(ItemReaderTest, WritesNoInfoLineWhenInfoIsOff) {
    log = std::make_shared<os::MemorySink>(false);
    os::setSink(log);
    auto p = provider({kPropertyList}, {{kPropertyList, page({{"url", "https://example.com"}})}});
    // With info on, these two providers would give type lists, a page line and a skipped line, so
    // several kinds of message are covered by one read.
    const ShareItems record = read({{{p, provider({"com.example.undeclared"})}}});
    // Shows that the providers really were read, so the empty log below is not just the result of
    // nothing having happened.
    EXPECT_EQ(record.links().size(), 1u);
    EXPECT_TRUE(log->entries().empty());

    // Nor is the type list that only the info line shows read for it: one read fewer per provider.
    const auto typeListReads = [this](bool infoEnabled) {
        log = std::make_shared<os::MemorySink>(infoEnabled);
        os::setSink(log);
        // The counter belongs to the provider and keeps growing, so each measurement needs a new
        // one.
        auto undeclared = provider({"com.example.undeclared"});
        read({{{undeclared}}});
        return undeclared->typeListReads.load();
    };
    // Compares two runs instead of fixing a number, since the reader may also need the type list
    // to classify the provider. Only the one read made for the message has to disappear.
    EXPECT_EQ(typeListReads(false), typeListReads(true) - 1);
}

}  // namespace
