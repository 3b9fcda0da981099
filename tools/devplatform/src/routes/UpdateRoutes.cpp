// Update packages and set-up programs (the version check's "file" addresses).
//   GET /download/update/<name>   the file <data>/update/<name> as it lies there,
//                                 streamed with its Content-Length; 404 when missing
// <name> is one file-name component (letters, digits, ".", "_", "-"; no leading
// dot). The same files are served on HTTP and HTTPS alike: refusing an HTTP
// package is the client's part. A test puts its files into the data folder
// (DevPlatformProcess::dataDir() + "/update/") and scripts cut or reset
// transfers with the server's faults ("short", "reset", "stall", "status").
// The package the server built itself (--update-type, UpdatePackage.h) is
// "TvrUpdatePackage.zip"; its last byte sent ends the offer for windowed types.
#include "RouteContext.h"
#include "UpdatePackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <vector>

using devplatform::ReplyJson;

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

}  // namespace

void registerUpdateRoutes(devplatform::RouteContext& routes) {
    routes.get(R"(/download/update/([A-Za-z0-9_-][A-Za-z0-9._-]*))",
               [&routes](const httplib::Request& req, httplib::Response& res) {
                   const std::string path = routes.info().dataDir + "/update/" + std::string(req.matches[1]);
                   const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                   struct stat st {};
                   if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                       if (fd >= 0)
                           close(fd);
                       Json::Value out;
                       out["code"] = 404;
                       out["msg"] = "没有这个文件";
                       ReplyJson(res, out, 404);
                       return;
                   }
                   auto file = std::shared_ptr<FileCloser>(new FileCloser{fd});
                   const size_t size = static_cast<size_t>(st.st_size);
                   const bool offered = std::string(req.matches[1]) == devplatform::UpdatePackage::kFileName;
                   res.set_content_provider(
                       size, "application/octet-stream",
                       [file, size, offered](size_t offset, size_t length, httplib::DataSink& sink) {
                           std::vector<char> buffer(std::min<size_t>(length, 256 * 1024));
                           const ssize_t n = pread(file->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                           if (n <= 0 || !sink.write(buffer.data(), static_cast<size_t>(n)))
                               return false;
                           if (offered && offset + static_cast<size_t>(n) == size)
                               devplatform::UpdatePackage::Offered().NoteServedWhole();
                           return true;
                       });
               });
}
