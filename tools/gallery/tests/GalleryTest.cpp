// TvrGallery as a real program: each layout gets the frame its window has, a
// layout without a size is refused with a clear error, bad options stop it.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct GalleryRun {
    int exitCode = -1;
    std::string errors;
};

std::string TempFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/";
}

// Runs the gallery with args (offscreen, from the test's environment).
GalleryRun Gallery(const std::vector<std::string>& args) {
    const std::string program = std::string(std::getenv("TVR_BIN_DIR")) + "/TvrGallery";
    const std::string errFile = TempFolder() + "gallery-stderr.txt";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    GalleryRun run;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(errFile);
    std::stringstream s;
    s << in.rdbuf();
    run.errors = s.str();
    return run;
}

QImage Grab(const std::vector<std::string>& args, const std::string& name) {
    const std::string file = TempFolder() + name + ".png";
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--grab", file});
    const GalleryRun run = Gallery(all);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return QImage(QString::fromStdString(file));
}

TEST(Gallery, EachLayoutGetsTheFrameItsWindowHas) {
    struct Case {
        std::vector<std::string> args;
        int width, height;
        QPoint point;      // a point of the outer margin
        bool opaque;       // the window itself is there, or (false) only a shadow or nothing
        const char* what;
    };
    const Case cases[] = {
        // No shadow and no shadow margin: the window reaches its edges.
        {{"MainWnd\\MainWnd.xml"}, 1100, 700, QPoint(6, 350), true, "main window"},
        {{"MainWnd\\TusiTip.xml"}, 136, 84, QPoint(2, 42), true, "tip"},
        // The menu's own 13-pixel shadow, not the dialog's 31 pixels.
        {{"MainWnd\\Menu.xml"}, 168, 150, QPoint(20, 75), true, "menu inside its shadow"},
        {{"MainWnd\\Menu.xml"}, 168, 150, QPoint(6, 75), false, "menu shadow"},
        {{"MainWnd\\CommonMsgBox.xml"}, 480, 260, QPoint(20, 130), false, "dialog shadow"},
        {{"MainWnd\\about.xml"}, 510, 360, QPoint(20, 180), false, "about shadow"},
        // An explicit frame wins over the layout's own.
        {{"MainWnd\\MainWnd.xml", "--frame", "dialog"}, 1100, 700, QPoint(6, 350), false, "main window as a dialog"},
        {{"MainWnd\\CommonMsgBox.xml", "--noshadow"}, 480, 260, QPoint(20, 130), true, "dialog with no frame at all"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QImage shot = Grab(c.args, "shot" + std::to_string(n++));
        ASSERT_EQ(shot.size(), QSize(c.width, c.height)) << c.what;
        const int alpha = qAlpha(shot.pixel(c.point));
        if (c.opaque) EXPECT_EQ(alpha, 255) << c.what;
        else EXPECT_LT(alpha, 255) << c.what;
    }
}

TEST(Gallery, RefusesWhatItCannotShow) {
    const GalleryRun noSize = Gallery({"MainWnd\\GameContainer.xml"});
    EXPECT_EQ(noSize.exitCode, 1);
    EXPECT_NE(noSize.errors.find("gives its window no size"), std::string::npos) << noSize.errors;

    const GalleryRun missing = Gallery({"MainWnd\\NoSuchLayout.xml"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errors.find("cannot build"), std::string::npos) << missing.errors;

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"MainWnd\\Menu.xml", "--frame", "round"}, {"MainWnd\\Menu.xml", "--frame"}, {}, {"--grab", "x.png"}}) {
        const GalleryRun bad = Gallery(args);
        EXPECT_EQ(bad.exitCode, 2) << bad.errors;
        EXPECT_NE(bad.errors.find("usage: TvrGallery"), std::string::npos);
    }
}

}  // namespace
