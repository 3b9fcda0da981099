/*
 * Makes a uniquely named folder under the system temporary directory and deletes it with all its
 * contents when the object goes out of scope. Copying is disabled, so only one object ever removes
 * a given folder.
 */
#pragma once
// A fresh temporary folder per test, removed with everything in it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TestFolder {
public:
    TestFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tvr-host-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so on success tmpl holds
        // the created name. On failure m_path stays empty.
        m_path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
