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

std::string Repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string Nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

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
        EXPECT_EQ(error.empty(), c.result == XmlGuard::Result::Loaded) << c.what;
        if (c.result != XmlGuard::Result::Loaded) {
            EXPECT_EQ(doc.RootElement(), nullptr) << c.what;
        }
    }
}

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
    EXPECT_EQ(XmlGuard::Load(deep, doc, error), XmlGuard::Result::Refused);
    EXPECT_NE(error.find("levels"), std::string::npos) << error;
    EXPECT_EQ(XmlGuard::Load(std::string(folder) + "/none.xml", doc, error), XmlGuard::Result::Missing);
    EXPECT_EQ(XmlGuard::Load(folder, doc, error), XmlGuard::Result::Missing);

    Util::XmlLimits small;
    small.maxBytes = 16;
    EXPECT_EQ(XmlGuard::Load(good, doc, error, small), XmlGuard::Result::Refused);
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
