// The guarded XML load: files within the limits load as TinyXML loads them;
// files nested deep enough to overflow TinyXML's recursion are refused first.
#include "util/XmlGuard.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using Util::XmlGuard;

namespace {

// Joins count copies of piece with nothing between them; Repeated("<u>", 3) gives "<u><u><u>",
// three openings that are never closed, so the depth grows with count while no element ends.
std::string Repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Builds depth elements, each inside the last: all openings first, then all closings. Nested(2)
// gives "<a><a></a></a>", which is well formed and exactly two levels deep.
std::string Nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The cases pin where the depth limit lies: 128 nested levels load and 129 are refused. Markup
// inside attribute values, comments and CDATA must not count as levels, and self-closing elements
// add none.
TEST(XmlGuard, TextsAgainstTheLimits) {
    struct Case {
        const char* what;
        std::string text;
        XmlGuard::Result result;
    } cases[] = {
        {"a manifest", "<?xml version=\"1.0\"?>\r\n<root><appplugin version=\"1\"><item a=\"x>y\"/>"
                       "<!-- <b><b><b> --><item><![CDATA[<c><c>]]></item></appplugin></root>",
         XmlGuard::Result::Loaded},
        {"at the depth limit", Nested(128), XmlGuard::Result::Loaded},
        {"one level over", Nested(129), XmlGuard::Result::Refused},
        {"the plug-in manifest's 40,000 levels", Nested(40000), XmlGuard::Result::Refused},
        {"100,000 opening tags, never closed", Repeated("<u>", 100000), XmlGuard::Result::Refused},
        {"self-closing elements do not nest", "<r>" + Repeated("<e v='1'/>", 1000) + "</r>",
         XmlGuard::Result::Loaded},
        {"not XML", "<root><open></root>", XmlGuard::Result::Malformed},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        std::string error;
        EXPECT_EQ(XmlGuard::Parse(c.text, doc, error), c.result) << c.what << ": " << error;
        // Every result other than Loaded comes with an error text, and Loaded never does.
        EXPECT_EQ(error.empty(), c.result == XmlGuard::Result::Loaded) << c.what;
        if (c.result != XmlGuard::Result::Loaded) {
            // A refused or malformed text must leave no root element in doc.
            EXPECT_EQ(doc.RootElement(), nullptr) << c.what;
        }
    }
}

// Load is exercised on files in a fresh mkdtemp folder: a small well-formed file, one nested
// 100,000 levels, a name with nothing under it, and the folder itself.
TEST(XmlGuard, LoadsFilesAndReportsWhyNot) {
    char folder[] = "/tmp/xmlguardXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good.xml";
    const std::string deep = std::string(folder) + "/deep.xml";
    std::ofstream(good) << "<Upgrade>\r\n<Version>1.0</Version>\r\n</Upgrade>";
    std::ofstream(deep) << Nested(100000);

    TiXmlDocument doc;
    std::string error;
    ASSERT_EQ(XmlGuard::Load(good, doc, error), XmlGuard::Result::Loaded) << error;
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("Version")->GetText(), "1.0");
    // The same doc is reused after a successful load, and the refusal's error text must mention
    // the levels.
    EXPECT_EQ(XmlGuard::Load(deep, doc, error), XmlGuard::Result::Refused);
    EXPECT_NE(error.find("levels"), std::string::npos) << error;
    EXPECT_EQ(XmlGuard::Load(std::string(folder) + "/none.xml", doc, error), XmlGuard::Result::Missing);
    // A folder passed in place of a file counts as Missing, the same as a name with nothing under
    // it.
    EXPECT_EQ(XmlGuard::Load(folder, doc, error), XmlGuard::Result::Missing);

    // With maxBytes at 16, the 43-byte good file is refused even though it is well formed; the
    // other limits keep their defaults.
    Util::XmlLimits small;
    small.maxBytes = 16;
    EXPECT_EQ(XmlGuard::Load(good, doc, error, small), XmlGuard::Result::Refused);
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace

namespace {

// A file declared in another encoding is read as that encoding, held as UTF-8
// and declared UTF-8, so that printing it writes one encoding throughout.
TEST(XmlGuard, DeclaredEncodingsAreReadAndHeldAsUtf8) {
    // "系统" in GBK, then in UTF-8.
    const std::string gbk = "\xCF\xB5\xCD\xB3";
    const std::string utf8 = "\xE7\xB3\xBB\xE7\xBB\x9F";
    struct Case {
        const char* what;
        std::string text;
        XmlGuard::Result result;
        const char* encodingAfter;  // of the declaration once loaded; null: none
    } cases[] = {
        {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><m><t>" + gbk + "</t></m>", XmlGuard::Result::Loaded,
         "UTF-8"},
        {"gb2312 in single quotes", "<?xml version='1.0' encoding = 'gb2312' ?><m><t>" + gbk + "</t></m>",
         XmlGuard::Result::Loaded, "UTF-8"},
        {"UTF-8 as it is", "<?xml version=\"1.0\" encoding=\"utf-8\"?><m><t>" + utf8 + "</t></m>",
         XmlGuard::Result::Loaded, "utf-8"},
        {"no declaration", "<m><t>" + utf8 + "</t></m>", XmlGuard::Result::Loaded, nullptr},
        {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"x-none\"?><m><t>a</t></m>",
         XmlGuard::Result::Malformed, nullptr},
        {"bytes that are not GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><m><t>\xFF\xFF</t></m>",
         XmlGuard::Result::Malformed, nullptr},
    };
    // SCOPED_TRACE tags each failure in the loop with the case, including the ASSERTs, which end
    // the whole test at the first case that fails them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument doc;
        std::string error;
        ASSERT_EQ(XmlGuard::Parse(c.text, doc, error), c.result) << error;
        if (c.result != XmlGuard::Result::Loaded)
            continue;
        const TiXmlElement* t = doc.RootElement()->FirstChildElement("t");
        ASSERT_NE(t, nullptr);
        // The content is checked only when the text holds one of the two forms; both inputs must
        // end up as the same UTF-8 bytes.
        if (c.text.find(gbk) != std::string::npos || c.text.find(utf8) != std::string::npos)
            EXPECT_EQ(t->GetText(), utf8);
        // A declaration, when there is one, is the document's first node; without one the first
        // node is the root element, and ToDeclaration yields null.
        const TiXmlDeclaration* decl = doc.FirstChild() ? doc.FirstChild()->ToDeclaration() : nullptr;
        if (!c.encodingAfter) {
            EXPECT_EQ(decl, nullptr);
            continue;
        }
        ASSERT_NE(decl, nullptr);
        // A declared GBK or gb2312 becomes "UTF-8", while a UTF-8 declaration keeps the spelling
        // it was given.
        EXPECT_STREQ(decl->Encoding(), c.encodingAfter);
        TiXmlPrinter printer;
        doc.Accept(&printer);
        // The printed document must hold the converted text, so the GBK bytes may not appear
        // anywhere in it.
        EXPECT_EQ(printer.Str().find(gbk), std::string::npos) << "GBK bytes are printed";
    }
}

}  // namespace
