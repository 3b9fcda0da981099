#pragma once
// The decoded pictures of one paint manager, in bounded memory.
//
// A picture a control drew is held while that control is in the manager's tree
// (its user; CPaintManagerUI::ReapObjects lets the control go). A picture no
// control holds goes to a list of recent ones bounded in bytes; past the bound
// the least recently used is dropped and decoded again at its next use. So
// memory follows what is built, not everything ever drawn (a list of thousands
// of pictured tiles that builds only the rows in view).
//
// A control holds at most kPicturesPerUser pictures: one that changes its
// picture again and again (a rotating banner) lets the oldest go.
//
// A pointer handed out stays valid until the next Add, Release, Remove or
// Clear: callers draw with it at once and never keep it.
//
// Thread: the user-interface thread only (as its paint manager).
#include "RenderContext.h"

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class ImageCache {
public:
    // Bytes of decoded pictures no control holds that stay for a later use.
    static constexpr size_t kRecentBytes = 4u << 20;
    static constexpr size_t kPicturesPerUser = 8;

    explicit ImageCache(size_t recentBytes = kRecentBytes) : m_recentLimit(recentBytes) {}
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The cached picture of key, null when it is not cached. A user (null: none)
    // holds it from now on.
    const TImageInfo* Find(const std::wstring& key, const void* user);
    // Caches a decoded picture under key (replacing one of that key) for user.
    const TImageInfo* Add(const std::wstring& key, std::unique_ptr<TImageInfo> info, const void* user);
    // The user lets every picture go (it left the tree or is destroyed).
    void Release(const void* user);
    // Drops every picture whose key is name or starts with name + "|" (the
    // same file with a mask colour); true when one was cached.
    bool Remove(const std::wstring& name);
    void Clear();

    // For tests and benchmarks: decoded bytes in all and of pictures no control holds.
    size_t Bytes() const { return m_heldBytes + m_recentBytes; }
    size_t RecentBytes() const { return m_recentBytes; }

private:
    struct Entry {
        std::unique_ptr<TImageInfo> info;
        size_t bytes = 0;
        std::vector<const void*> users;
        bool recent = false;                       // in m_recent: no user holds it
        std::list<std::wstring>::iterator place;  // its place in m_recent when recent
    };
    using Entries = std::map<std::wstring, Entry>;

    // user holds it from now on; the user's oldest picture past
    // kPicturesPerUser goes to the recent list, which is trimmed to its bound.
    void Hold(Entries::iterator it, const void* user);
    // The entry lost its last user: it becomes the most recent unheld picture.
    void Unheld(Entries::iterator it);
    void Erase(Entries::iterator it);
    // Drops the least recently used unheld pictures while over the bound, but
    // never keep (the picture just handed out).
    void Trim(const Entry* keep);

    Entries m_entries;
    std::map<const void*, std::vector<std::wstring>> m_uses;  // a user's keys, oldest first
    std::list<std::wstring> m_recent;                         // unheld keys, most recent first
    size_t m_recentLimit;
    size_t m_recentBytes = 0;
    size_t m_heldBytes = 0;
};

}  // namespace DuiLib
