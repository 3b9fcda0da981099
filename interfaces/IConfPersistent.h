#pragma once
// A small settings store over one XML file, addressed by dotted element paths
// ("setting.download") relative to the store's root element. The host, the main
// window, the settings plug-in and the updater each open their own files.
//
// Keys, attribute names, values and texts are 8-bit strings, UTF-8 in the files.
// A null pointer argument reads as an empty text.
//
// Thread contract: a store (with all its child stores) has no lock; one thread at
// a time uses it.
#include <boost/shared_ptr.hpp>

class IConfPersistent {
public:
    virtual ~IConfPersistent() = default;

    // Makes the element at this dotted path (created when missing) the store's
    // root; an empty path makes the document itself the root. Ignored by a child
    // store.
    virtual void SetRootPath(const char* path) = 0;
    // Writes the whole document to the store's file (a child store forwards to its
    // parent). 0 when written, -1 otherwise; callers do not need to look.
    virtual int Save() = 0;
    // Reads the file again (a child store forwards to its parent). 0 when the file
    // was read, -1 when it is missing or unreadable; callers do not need to look.
    virtual int Load() = 0;

    // Writers create the missing elements of the key's path; they give false only
    // when no element can be made (an empty key on a top-level store, a name that
    // XML cannot hold).
    virtual bool SetInt(const char* key, int value) = 0;
    virtual bool SetBool(const char* key, bool value) = 0;
    virtual bool SetText(const char* key, const char* text, bool cdata) = 0;

    // Readers never create anything and fall back to their default.
    virtual int GetInt(const char* key, int def) = 0;
    virtual bool GetBool(const char* key, bool def) = 0;
    // The text is owned by the store and valid until that element changes or the
    // store goes; def is handed back as given.
    virtual const char* GetText(const char* key, const char* def) = 0;

    virtual bool SetAttribute(const char* key, const char* name, const char* value) = 0;
    // Owned by the store, as GetText.
    virtual const char* GetAttribute(const char* key, const char* name, const char* def) = 0;
    // False when there is no element at the key.
    virtual bool RemoveAttribute(const char* key, const char* name) = 0;

    // Removes every element that matches (the element at the key, or, with a name
    // and value, the first of it and its following siblings of the same name whose
    // attribute equals value). True when no match is left; false when the match is
    // the root element of a top-level store, which is never removed. Child stores
    // whose element goes with it are left without an element.
    virtual bool RemoveNodes(const char* key, const char* name, const char* value) = 0;
    // A store on the first match (as RemoveNodes); without one and with create, a
    // new element of that name (with the attribute when name and value are given).
    // Empty when there is no match and nothing was made. The child store works on
    // this store's document and keeps it alive.
    virtual boost::shared_ptr<IConfPersistent> GetChildConf(const char* key, const char* name,
                                                            const char* value, bool create) = 0;
    // Moves a child store to the next sibling element; false for a top-level store
    // or when there is none.
    virtual bool NextSibling() = 0;
};
