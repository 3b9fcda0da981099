/*
 * Builds the skin that the kit's tests load. Three layouts are held as raw strings; a layout with
 * an unclosed VerticalLayout, two PNG pictures and the GIF bytes join them, all packed into one
 * zip, "test.ui", inside a temporary folder. SkinFolder writes the zip the first time it is
 * called. UseTestSkin points the paint manager's resource path and zip at it. Both functions keep
 * function-local statics, so the archive is written and registered once per process. A test
 * fixture calls UseTestSkin in its set-up, before it builds a window or draws. Every entry sits
 * under "Test/" with forward slashes, and one entry's name is given as raw UTF-8 bytes.
 */
#include "KitFixture.h"

#include <QColor>

namespace kittest {

// Each call copies the static array out into a new string.
std::string TinyGif() {
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00,
        0x3B};
    // The length comes from sizeof, so the zero bytes inside the data are kept; constructing from
    // a plain char pointer would stop at the first zero.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

namespace {

// The main window's layout. The bkimage of okbtn names its picture with a backslash, while the zip
// entry is written with a forward slash, so drawing this layout depends on lookups accepting
// either separator.
const char* kMainLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,40" roundcorner="4,4" sizebox="4,4,4,4" mininfo="200,150">
  <Font name="WenQuanYi Micro Hei" size="12" default="true"/>
  <Font name="Nope Sans" size="16" bold="true"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot;"/>
  <VerticalLayout name="root" bkcolor="#FFF0F0F0">
    <HorizontalLayout name="captionbar" height="40" bkcolor="#FF303030">
      <Label name="title" text="标题" width="200" textcolor="#FFFFFFFF"/>
      <Control name="gap"/>
      <Text name="captiontext" text="t" width="20"/>
      <Button name="closebtn" width="30" text="X"/>
    </HorizontalLayout>
    <Edit name="edit" height="30" maxchar="8" hint="type here"/>
    <Edit name="pwd" height="30" password="true"/>
    <HorizontalLayout name="optrow" height="30">
      <Option name="opt1" group="g" text="A" width="60" selected="true"/>
      <Option name="opt2" group="g" text="B" width="60"/>
      <Option name="opt3" group="g" text="C" width="60"/>
      <CheckBox name="check" text="check" width="80"/>
    </HorizontalLayout>
    <Button name="okbtn" text="OK" height="40" bkimage="file='Test\pic.png' corner='2,2,2,2'"/>
    <Control name="filler"/>
    <Button name="floatbtn" float="true" pos="350,250,390,290" text="F"/>
  </VerticalLayout>
</Window>
)";

// Three labels of 60 each give 180 of content in a window 100 high, so the vertical scroll bar has
// range to move through.
const char* kScrollLayout = R"(<Window size="200,100">
  <VerticalLayout name="scroller" vscrollbar="true">
    <Label name="a" height="60" text="a"/>
    <Label name="b" height="60" text="b"/>
    <Label name="c" height="60" text="c"/>
  </VerticalLayout>
</Window>
)";

const char* kMenuLayout = R"(<Window size="168,150">
  <VerticalLayout>
    <List name="menu" header="hidden" inset="15,15,15,0" itemtextpadding="38,0,0,0" itemhotbkcolor="#FF1E2226"
          itemtextcolor="#FFA6A6A6" itemhottextcolor="#FFFFFFFF"/>
  </VerticalLayout>
</Window>
)";

}  // namespace

// The folder ends in a separator, because MakeTempDir returns it with a trailing slash; that is
// why "test.ui" can be appended directly.
const std::string& SkinFolder() {
    // The lambda runs only once, when the static is first initialised, so every later call returns
    // the same folder and does not write the zip again.
    static const std::string folder = [] {
        const std::string dir = MakeTempDir("skin");
        WriteZip(dir + "test.ui", {
                                      {"Test/main.xml", kMainLayout},
                                      {"Test/scroll.xml", kScrollLayout},
                                      {"Test/menu.xml", kMenuLayout},
                                      {"Test/broken.xml", "<Window size=\"10,10\"><VerticalLayout></Window>"},
                                      {"Test/pic.png", PngBytes(20, 20, QColor(200, 0, 0), QColor(0, 0, 255))},
                                      {"Test/\xE5\x9B\xBE\xE7\x89\x87.png", PngBytes(4, 4, QColor(0, 200, 0))},
                                      {"Test/anim.gif", TinyGif()},
                                  });
        return dir;
    }();
    return folder;
}

// The flag is set before the work is done. The path and zip are therefore registered at most once
// per process, even when the zip assertion below fails in the first test that calls this; later
// calls return early and do not retry.
void UseTestSkin() {
    static bool done = false;
    if (done) return;
    done = true;
    // The UTF-8 folder name is widened here, and the wide string stays alive through the
    // SetResourcePath call that takes its c_str.
    const std::wstring folder = DuiLib::CDuiString::FromUtf8(SkinFolder()).str();
    DuiLib::CPaintManagerUI::SetResourcePath(folder.c_str());
    // Because this function returns void, a failing ASSERT returns from UseTestSkin only, and it
    // marks the current test as failed.
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"test.ui"));
}

}  // namespace kittest
