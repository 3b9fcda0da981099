/*
 * Checks the desktop-entry writer and reader, and the autostart entry built on them, through real
 * files. Those files live under HOME and under the XDG data and config folders taken from the
 * environment. The Exec tests trace one argument through both escape layers (Exec quoting, then
 * the file's string escaping) and back through Read. File tests cover byte layout, refusal with a
 * reason, atomic replacement with the requested mode, and one-component file names. One test hands
 * written entries to desktop-file-validate and gio launch, so both tools must be on PATH.
 */
#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <cstring>

// Declared so posix_spawnp can pass this process's own environment, including the test's XDG
// variables, to the tools it runs.
extern char** environ;

using Platform::Autostart;
using Platform::DesktopEntry;
using Platform::DesktopEntryFile;
using Util::StringEncoding;

namespace fs = std::filesystem;

namespace {

// Returns the whole file as bytes, or an empty string when it cannot be opened, so a search in it
// simply fails.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each call wipes the folder first, so a file left by an earlier run can never satisfy a check.
fs::path TestFolder(const char* name) {
    const fs::path dir = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One argument, its Exec form, and that form as it stands in the file.
TEST(DesktopEntryExec, ArgumentsAreQuotedAsTheFormatSays) {
    // arg is the raw argument, exec its Exec-key form, and inFile that form after the file layer
    // doubles backslashes and writes a newline as \n.
    struct Case {
        std::wstring arg;
        std::wstring exec;
        std::string inFile;
    };
    // For example, say "hi" has a blank, so it is quoted and its quotes get backslashes: "say
    // \"hi\"". The file layer then doubles each backslash. 100% has no character needing quotes,
    // so only its percent sign is doubled.
    const Case cases[] = {
        {L"/opt/t/bin/TVR", L"/opt/t/bin/TVR", "/opt/t/bin/TVR"},
        {L"-autorun", L"-autorun", "-autorun"},
        {L"", L"\"\"", "\"\""},
        {L"/home/u/My Games/run", L"\"/home/u/My Games/run\"", "\"/home/u/My Games/run\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\"", "\"say \\\\\"hi\\\\\"\""},
        {L"100%", L"100%%", "100%%"},
        {L"%f", L"%%f", "%%f"},
        {L"50% off", L"\"50%% off\"", "\"50%% off\""},
        {L"$HOME", L"\"\\$HOME\"", "\"\\\\$HOME\""},
        {L"`id`", L"\"\\`id\\`\"", "\"\\\\`id\\\\`\""},
        {L"a\\b", L"\"a\\\\b\"", "\"a\\\\\\\\b\""},
        {L"it's", L"\"it's\"", "\"it's\""},
        {L"a;b|c&d>e", L"\"a;b|c&d>e\"", "\"a;b|c&d>e\""},
        {L"~/x", L"\"~/x\"", "\"~/x\""},
        {L"\u6258\u74E6\u4F26", L"\u6258\u74E6\u4F26", "\xE6\x89\x98\xE7\x93\xA6\xE4\xBC\xA6"},
        {L"\u6E38\u620F \u76EE\u5F55", L"\"\u6E38\u620F \u76EE\u5F55\"",
         "\"\xE6\xB8\xB8\xE6\x88\x8F \xE7\x9B\xAE\xE5\xBD\x95\""},
        {L"line\nbreak", L"\"line\nbreak\"", "\"line\\nbreak\""},
        {L" lead", L"\" lead\"", "\" lead\""},
    };
    const fs::path dir = TestFolder("exec-table");
    for (const Case& c : cases) {
        const std::string label = StringEncoding::toUtf8(c.arg);
        // BuildExec joins the program and the argument with a single blank.
        EXPECT_EQ(DesktopEntryFile::BuildExec({L"/bin/prog", c.arg}), L"/bin/prog " + c.exec) << label;
        EXPECT_EQ(DesktopEntryFile::EscapeValue(c.exec), c.inFile) << label;
        // Through a real file and back: the argument vector is what went in.
        DesktopEntry entry;
        entry.name = L"x";
        entry.exec = {L"/bin/prog", c.arg, L"tail"};
        const std::wstring path = StringEncoding::fromUtf8((dir / "e.desktop").string());
        ASSERT_TRUE(DesktopEntryFile::Write(path, entry, 0644)) << label;
        // Matching the trailing " tail\n" shows the argument ended exactly where expected and
        // nothing spilled into the next one.
        EXPECT_NE(Slurp(dir / "e.desktop").find("Exec=/bin/prog " + c.inFile + " tail\n"), std::string::npos) << label;
        const auto back = DesktopEntryFile::Read(path);
        ASSERT_TRUE(back) << label;
        // Read must undo both layers and give back all three arguments unchanged.
        EXPECT_EQ(back->exec, entry.exec) << label;
    }
}

TEST(DesktopEntryExec, ForeignExecLinesParse) {
    struct Case {
        std::wstring exec;
        std::optional<std::vector<std::wstring>> args;
    };
    using V = std::vector<std::wstring>;
    // Field codes such as %u and %F are dropped, even inside a word (a%fb gives ab), and %% gives
    // %. Runs of blanks separate arguments. Empty quotes give one empty argument. An unclosed
    // quote or an unknown escape gives nullopt, while an empty line gives an empty vector.
    const Case cases[] = {
        {L"firefox %u", V{L"firefox"}},
        {L"prog  --x   %F ", V{L"prog", L"--x"}},
        {L"prog \"\" b", V{L"prog", L"", L"b"}},
        {L"prog a%fb", V{L"prog", L"ab"}},
        {L"prog 100%%", V{L"prog", L"100%"}},
        {L"prog \"unclosed", std::nullopt},
        {L"prog \"bad \\q escape\"", std::nullopt},
        {L"", V{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntryFile::ParseExec(c.exec), c.args) << StringEncoding::toUtf8(c.exec);
}

TEST(DesktopEntryFileTest, EntryRoundTripsWithEscapedValues) {
    const fs::path dir = TestFolder("round-trip");
    DesktopEntry entry;
    // Trace: the two leading blanks are written as \s\s, the inner blanks stay, the backslash is
    // doubled, and the trailing blank becomes \s.
    entry.name = L"  \u6258\u74E6\u4F26 \\ game ";
    entry.comment = L"first line\nsecond\tcolumn";
    entry.icon = L"/opt/t/bin/TVR.png";
    entry.path = L"/home/u/My Games/";
    entry.exec = {L"/home/u/My Games/run", L"--user=\u73A9\u5BB6"};
    const std::wstring path = StringEncoding::fromUtf8((dir / "t.desktop").string());
    ASSERT_TRUE(DesktopEntryFile::Write(path, entry, 0755));
    const std::string text = Slurp(dir / "t.desktop");
    // rfind at position 0 tests that the file starts with the group header and Type line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    EXPECT_NE(text.find("Name=\\s\\s\xE6\x89\x98\xE7\x93\xA6\xE4\xBC\xA6 \\\\ game\\s\n"), std::string::npos);
    EXPECT_NE(text.find("Comment=first line\\nsecond\\tcolumn\n"), std::string::npos);
    EXPECT_NE(text.find("Terminal=false\n"), std::string::npos);
    const auto back = DesktopEntryFile::Read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, entry.name);
    EXPECT_EQ(back->comment, entry.comment);
    EXPECT_EQ(back->icon, entry.icon);
    EXPECT_EQ(back->path, entry.path);
    EXPECT_EQ(back->exec, entry.exec);
    // An entry that never set terminal or hidden reads back with both false.
    EXPECT_FALSE(back->terminal);
    EXPECT_FALSE(back->hidden);
}

TEST(DesktopEntryFileTest, ReaderTakesOnlyTheMainGroup) {
    const fs::path dir = TestFolder("reader");
    // The action group comes first and its Exec must be skipped. The localised Name is ignored,
    // blanks around '=' are trimmed, and %U is dropped.
    std::ofstream(dir / "f.desktop") << "# comment\n[Desktop Action x]\nExec=other\n[Desktop Entry]\n"
                                        "Name[zh_CN]=localised\nName = Plain \nExec=prog %U\nHidden=true\n";
    const auto e = DesktopEntryFile::Read(StringEncoding::fromUtf8((dir / "f.desktop").string()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, L"Plain");
    EXPECT_EQ(e->exec, std::vector<std::wstring>{L"prog"});
    EXPECT_TRUE(e->hidden);

    // Each of these must be refused with a reason: no main group, an unclosed quote in Exec, a
    // file of 70000 extra bytes, and a missing file.
    std::ofstream(dir / "none.desktop") << "Name=x\n";
    std::ofstream(dir / "bad.desktop") << "[Desktop Entry]\nExec=\"open\n";
    std::ofstream(dir / "big.desktop") << "[Desktop Entry]\n" << std::string(70000, '#');
    for (const char* name : {"none.desktop", "bad.desktop", "big.desktop", "missing.desktop"}) {
        std::string why;
        EXPECT_FALSE(DesktopEntryFile::Read(StringEncoding::fromUtf8((dir / name).string()), &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

TEST(DesktopEntryFileTest, WriteIsAtomicWithTheCallersMode) {
    const fs::path dir = TestFolder("atomic");
    const fs::path file = dir / "s.desktop";
    const std::wstring path = StringEncoding::fromUtf8(file.string());
    DesktopEntry entry;
    entry.name = L"old";
    entry.exec = {L"/bin/old"};
    const mode_t savedMask = ::umask(077);  // a strict umask must not change the mode asked for
    ASSERT_TRUE(DesktopEntryFile::Write(path, entry, 0755));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
    // A reader that has the old file open keeps reading the whole old file: the
    // new one is renamed over it, never written into it.
    std::ifstream oldReader(file);
    entry.name = L"new";
    ASSERT_TRUE(DesktopEntryFile::Write(path, entry, 0644));
    ::umask(savedMask);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    std::stringstream old;
    old << oldReader.rdbuf();
    EXPECT_NE(old.str().find("Name=old\n"), std::string::npos);
    EXPECT_EQ(DesktopEntryFile::Read(path)->name, L"new");

    // A failed write leaves nothing behind: here the target is a folder.
    fs::create_directories(dir / "taken.desktop");
    std::string why;
    EXPECT_FALSE(DesktopEntryFile::Write(StringEncoding::fromUtf8((dir / "taken.desktop").string()), entry, 0644, &why));
    EXPECT_FALSE(why.empty());
    // Only s.desktop and the taken.desktop folder may remain: no temporary file from the failed
    // write.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 2u);

    // Entries that cannot be written are refused before any file is touched.
    DesktopEntry noName;
    noName.exec = {L"/bin/x"};
    DesktopEntry noProgram;
    noProgram.name = L"x";
    DesktopEntry control;
    // A control character in a value is refused, since the file format has no escape for it.
    control.name = L"bell\a";
    control.exec = {L"/bin/x"};
    for (const DesktopEntry& e : {noName, noProgram, control})
        EXPECT_FALSE(DesktopEntryFile::Write(StringEncoding::fromUtf8((dir / "refused.desktop").string()), e, 0644));
    EXPECT_FALSE(fs::exists(dir / "refused.desktop"));
}

TEST(DesktopEntryFileTest, FileNamesAreOneComponent) {
    // Separators, backslashes and newlines become '_'; the path-like title gives one name that
    // starts with '_' and holds no '/'. An empty title gives entry.desktop, and exactly 200 bytes
    // are kept whole.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\u6258\u74E6\u4F26", L"\u6258\u74E6\u4F26.desktop"},
        {L"\u5378\u8F7D \u6258\u74E6\u4F26", L"\u5378\u8F7D \u6258\u74E6\u4F26.desktop"},
        {L"../../.bashrc", L"_._.._.bashrc.desktop"},
        {L"a\\b\nc", L"a_b_c.desktop"},
        {L"", L"entry.desktop"},
        {std::wstring(200, L'x'), std::wstring(200, L'x') + L".desktop"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(DesktopEntryFile::FileName(title), name) << StringEncoding::toUtf8(title);

    // Long titles are cut to 200 bytes with a hash of the whole title: two game
    // names of 70 Chinese characters that differ only after the 66th keep two files.
    const std::wstring common(68, L'\u6E38');
    // Each of these characters is 3 bytes in UTF-8, so each title is 210 bytes. The two differ
    // only in the last character, beyond the cut, so only the hash keeps the names apart.
    const std::wstring first = DesktopEntryFile::FileName(common + L"\u4E00\u4E8C");
    const std::wstring second = DesktopEntryFile::FileName(common + L"\u4E00\u4E09");
    EXPECT_NE(first, second);
    for (const std::wstring& name : {first, second, DesktopEntryFile::FileName(std::wstring(300, L'x'))}) {
        const std::string bytes = StringEncoding::toUtf8(name);
        EXPECT_LE(bytes.size(), 200u + std::strlen(".desktop")) << bytes;
        EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    }
    // Of 300 x's, the first 191 survive, and the hash takes the rest of the 200 bytes.
    EXPECT_EQ(DesktopEntryFile::FileName(std::wstring(300, L'x')).substr(0, 191), std::wstring(191, L'x'));
    // Needs XDG_DATA_HOME set; the folder always ends in a slash.
    EXPECT_EQ(DesktopEntryFile::ApplicationsFolder(),
              StringEncoding::fromUtf8(std::getenv("XDG_DATA_HOME")) + L"/applications/");
}

// Runs a tool with an argument vector; its exit code, or -1.
int RunTool(const std::vector<std::string>& args) {
    // The argument strings must outlive argv, which only points into them.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for the tool; a tool that cannot be started gives -1.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal also gives -1, never an exit code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Every entry the writer makes passes desktop-file-validate and really starts
// its program with its arguments through the desktop's launcher, whatever the
// program's folder holds: blanks, quotes, '$', Chinese, and '%'.
TEST(DesktopEntryFileTest, WrittenEntriesValidateAndLaunch) {
    const fs::path base = TestFolder("launch");
    const char* folders[] = {"plain", "100% sure", "say \"hi\" $HOME", "\xE6\xB8\xB8\xE6\x88\x8F \xE7\x9B\xAE\xE5\xBD\x95"};
    int n = 0;
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path dir = base / folder;
        fs::create_directories(dir);
        const fs::path program = dir / "run";
        const fs::path out = base / ("out" + std::to_string(n));
        // The script writes each argument on its own line to a .tmp file and then renames it, so
        // out appears only when complete and WaitUntil never reads half of it.
        std::ofstream(program) << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"" << out.string() << ".tmp\"\n"
                               << "mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
        // owner_all gives the owner read, write and run rights, enough for gio to start it.
        fs::permissions(program, fs::perms::owner_all);
        DesktopEntry entry;
        entry.name = StringEncoding::fromUtf8(folder);
        // "50% off" must reach the program as one argument with a single percent sign after Exec's
        // %% decoding.
        entry.exec = {StringEncoding::fromUtf8(program.string()), L"-autorun", L"50% off"};
        entry.path = StringEncoding::fromUtf8(dir.string());
        const fs::path file = base / ("entry" + std::to_string(n++) + ".desktop");
        ASSERT_TRUE(DesktopEntryFile::Write(StringEncoding::fromUtf8(file.string()), entry, 0644));
        EXPECT_EQ(RunTool({"desktop-file-validate", file.string()}), 0) << Slurp(file);
        // gio returns once the program is launched, not when it has finished, so the output is
        // polled below for up to 30 seconds, every 20 ms.
        EXPECT_EQ(RunTool({"gio", "launch", file.string()}), 0) << Slurp(file);
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(out); }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(20)));
        EXPECT_EQ(Slurp(out), "-autorun\n50% off\n");
        const auto back = DesktopEntryFile::Read(StringEncoding::fromUtf8(file.string()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->exec, entry.exec);
    }
}

TEST(DesktopEntryFileTest, ProgramInsideAFolder) {
    struct Case {
        std::wstring program;
        std::wstring folder;
        bool inside;
    };
    // A trailing slash on the folder, "." and "//" are accepted. A sibling sharing the prefix
    // (Tolvaren2), an escape through "..", the folder itself, and a relative program or folder are
    // not inside.
    const Case cases[] = {
        {L"/home/u/.local/opt/Tolvaren/bin/TVR", L"/home/u/.local/opt/Tolvaren", true},
        {L"/home/u/.local/opt/Tolvaren/bin/TVR", L"/home/u/.local/opt/Tolvaren/", true},
        {L"/home/u/.local/opt/Tolvaren/./bin//TVR", L"/home/u/.local/opt/Tolvaren", true},
        {L"/home/u/.local/opt/Tolvaren2/bin/TVR", L"/home/u/.local/opt/Tolvaren", false},
        {L"/home/u/.local/opt/Tolvaren/../evil/TVR", L"/home/u/.local/opt/Tolvaren", false},
        {L"/home/u/.local/opt/Tolvaren", L"/home/u/.local/opt/Tolvaren", false},
        {L"TVR", L"/home/u", false},
        {L"/home/u/TVR", L"relative", false},
        {L"/游戏/托瓦伦/TVR", L"/游戏", true},
    };
    for (const Case& c : cases) {
        DesktopEntry e;
        e.exec = {c.program, L"-autorun"};
        EXPECT_EQ(DesktopEntryFile::ProgramInside(e, c.folder), c.inside)
            << StringEncoding::toUtf8(c.program) << " in " << StringEncoding::toUtf8(c.folder);
    }
    // An entry without Exec is never inside, not even "/".
    EXPECT_FALSE(DesktopEntryFile::ProgramInside(DesktopEntry{}, L"/"));
}

TEST(AutostartTest, EnableQueryDisable) {
    const std::wstring program = L"/home/u/.local/opt/Tolvaren/bin/TVR";
    // Needs XDG_CONFIG_HOME set; the autostart entry has one fixed file name.
    const std::wstring expected =
        StringEncoding::fromUtf8(std::getenv("XDG_CONFIG_HOME")) + L"/autostart/tolvaren.desktop";
    EXPECT_EQ(Autostart::EntryPath(), expected);
    EXPECT_FALSE(Autostart::IsEnabledFor(program));
    ASSERT_TRUE(Autostart::Enable(program, L"\u6258\u74E6\u4F26"));
    EXPECT_NE(Slurp(StringEncoding::toUtf8(expected)).find("Exec=/home/u/.local/opt/Tolvaren/bin/TVR -autorun\n"),
              std::string::npos);
    EXPECT_EQ(fs::status(StringEncoding::toUtf8(expected)).permissions(), fs::perms(0644));
    EXPECT_TRUE(Autostart::IsEnabledFor(program));
    // Differs only in letter case, yet counts as another program.
    EXPECT_FALSE(Autostart::IsEnabledFor(L"/home/u/.local/opt/tolvaren/bin/TVR"));  // another program
    EXPECT_FALSE(Autostart::IsEnabledFor(L"/other/TVR"));
    // A program in a folder with a blank still reads back as one argument.
    ASSERT_TRUE(Autostart::Enable(L"/home/u/My Apps/TVR", L"t"));
    EXPECT_TRUE(Autostart::IsEnabledFor(L"/home/u/My Apps/TVR"));
    // Switched off by the desktop's own settings.
    std::ofstream(StringEncoding::toUtf8(expected)) << "[Desktop Entry]\nExec=" << "/other/TVR -autorun\nHidden=true\n";
    EXPECT_FALSE(Autostart::IsEnabledFor(L"/other/TVR"));
    EXPECT_TRUE(Autostart::Disable());
    EXPECT_FALSE(fs::exists(StringEncoding::toUtf8(expected)));
    // Disabling when no entry exists still succeeds.
    EXPECT_TRUE(Autostart::Disable());
    // A relative program path is refused.
    EXPECT_FALSE(Autostart::Enable(L"TVR", L"t"));
}

}  // namespace
