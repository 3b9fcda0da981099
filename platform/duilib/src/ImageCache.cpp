/*
 * Caches decoded pictures by key and counts their bytes in two pools: pictures some user holds,
 * and recent ones no user holds. m_uses maps each user to its keys, oldest first. Each entry lists
 * its users and, while unheld, its place in m_recent. Hold and Unheld move an entry, and its
 * bytes, between the pools. Trim drops unheld pictures from the back of m_recent while their bytes
 * exceed the bound.
 */
#include "ImageCache.h"

#include <algorithm>

namespace DuiLib {

const TImageInfo* ImageCache::Find(const std::wstring& key, const void* user) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    Hold(it, user);
    return it->second.info.get();
}

const TImageInfo* ImageCache::Add(const std::wstring& key, std::unique_ptr<TImageInfo> info, const void* user) {
    if (!info) return nullptr;
    // The replaced entry is erased along with its key in every holder's list, so its old users no
    // longer hold that key.
    if (auto old = m_entries.find(key); old != m_entries.end()) Erase(old);
    // A negative size counts as 0 bytes.
    const size_t bytes = static_cast<size_t>(std::max<qsizetype>(info->image.sizeInBytes(), 0));
    auto it = m_entries.emplace(key, Entry{}).first;
    Entry& entry = it->second;
    entry.info = std::move(info);
    entry.bytes = bytes;
    // Born unheld; a user takes it at once.
    m_heldBytes += bytes;
    Unheld(it);
    Hold(it, user);
    // The new picture is never dropped here, even when it alone exceeds the recent bound.
    Trim(&entry);
    return entry.info.get();
}

void ImageCache::Hold(Entries::iterator it, const void* user) {
    Entry& entry = it->second;
    if (!user) {
        if (entry.recent) m_recent.splice(m_recent.begin(), m_recent, entry.place);  // used again: the most recent
        return;
    }
    // operator[] creates the user's list even when the user already holds this entry.
    std::vector<std::wstring>& keys = m_uses[user];
    if (std::find(entry.users.begin(), entry.users.end(), user) != entry.users.end()) {
        // Drawn again: the newest of the user's pictures.
        auto at = std::find(keys.begin(), keys.end(), it->first);
        if (at != keys.end()) std::rotate(at, at + 1, keys.end());
        return;
    }
    entry.users.push_back(user);
    if (entry.recent) {
        m_recent.erase(entry.place);
        entry.recent = false;
        m_recentBytes -= entry.bytes;
        m_heldBytes += entry.bytes;
    }
    keys.push_back(it->first);
    // For example, with a limit of 8 the user's ninth distinct picture makes the first one go.
    if (keys.size() <= kPicturesPerUser) return;
    // The user's oldest picture goes (never the one just taken: it is last).
    const std::wstring oldest = keys.front();
    keys.erase(keys.begin());
    if (auto gone = m_entries.find(oldest); gone != m_entries.end()) {
        auto& users = gone->second.users;
        users.erase(std::remove(users.begin(), users.end(), user), users.end());
        if (users.empty()) {
            // The picture let go may be trimmed at once if it was this user's last hold on it.
            Unheld(gone);
            Trim(&entry);
        }
    }
}

void ImageCache::Unheld(Entries::iterator it) {
    Entry& entry = it->second;
    m_recent.push_front(it->first);
    entry.place = m_recent.begin();
    entry.recent = true;
    m_heldBytes -= entry.bytes;
    m_recentBytes += entry.bytes;
}

void ImageCache::Erase(Entries::iterator it) {
    Entry& entry = it->second;
    if (entry.recent) {
        m_recent.erase(entry.place);
        m_recentBytes -= entry.bytes;
    } else {
        m_heldBytes -= entry.bytes;
    }
    for (const void* user : entry.users) {
        auto uses = m_uses.find(user);
        if (uses == m_uses.end()) continue;
        auto& keys = uses->second;
        keys.erase(std::remove(keys.begin(), keys.end(), it->first), keys.end());
        if (keys.empty()) m_uses.erase(uses);
    }
    m_entries.erase(it);
}

void ImageCache::Release(const void* user) {
    if (!user) return;
    auto uses = m_uses.find(user);
    if (uses == m_uses.end()) return;
    // The list is moved out and erased first, so the loop works on a copy while entries change.
    const std::vector<std::wstring> keys = std::move(uses->second);
    m_uses.erase(uses);
    for (const std::wstring& key : keys) {
        auto it = m_entries.find(key);
        if (it == m_entries.end()) continue;
        auto& users = it->second.users;
        users.erase(std::remove(users.begin(), users.end(), user), users.end());
        if (users.empty() && !it->second.recent) Unheld(it);
    }
    // Null keep: no picture is being handed out, so any unheld picture may go.
    Trim(nullptr);
}

bool ImageCache::Remove(const std::wstring& name) {
    bool removed = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Erase invalidates it, so the next iterator is taken first.
        auto next = std::next(it);
        // For name "a.png", this matches "a.png" and keys starting "a.png|", but not "a.png2".
        if (it->first == name || it->first.rfind(name + L"|", 0) == 0) {
            Erase(it);
            removed = true;
        }
        it = next;
    }
    return removed;
}

void ImageCache::Clear() {
    m_entries.clear();
    m_uses.clear();
    m_recent.clear();
    m_recentBytes = m_heldBytes = 0;
}

void ImageCache::Trim(const Entry* keep) {
    // The back of m_recent holds the least recently used key.
    while (m_recentBytes > m_recentLimit && !m_recent.empty()) {
        auto it = m_entries.find(m_recent.back());
        if (it == m_entries.end()) {
            m_recent.pop_back();  // cannot happen: every listed key has its entry
            continue;
        }
        // Reaching keep means every older unheld picture has already gone.
        if (&it->second == keep) break;  // nothing older is left
        Erase(it);
    }
}

}  // namespace DuiLib
