#pragma once
// The XML settings store over TinyXML (see IConfPersistent.h for the contract).
//
// Ownership: a store is always held by a boost::shared_ptr. A child store works
// on its top-level store's document and keeps its parent alive; the top-level
// store knows its child stores (weakly) so that removing or reloading elements
// leaves no child store pointing at a freed element.
//
// Files are never lost: Save writes a temporary file beside the target
// ("<file>.saving-XXXXXX", locked while it is written) and renames it over the
// target; the temporaries of saves killed mid-way are removed by the next Save.
// A file that fails to parse is moved aside (to "<file>.<date-time>.bad") before
// the next Save replaces it. A file whose root element is not the root path gets
// no second root element: writes outside its root fail.
//
// Thread contract: no lock; one thread at a time uses a store and its children.
#include "IConfPersistent.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>
#include <tinyxml.h>
#include <vector>

class XMLConfPersisImpl : public IConfPersistent, public boost::enable_shared_from_this<XMLConfPersisImpl> {
public:
    // Opens "<folder>/<subFolder>/<fileName>.xml" (".xml" added unless fileName
    // already ends with it; an empty subFolder is left out), loads it and sets the
    // root path. The texts are UTF-8. Never empty; the folder is not created.
    static boost::shared_ptr<XMLConfPersisImpl> Create(const char* folder, const char* subFolder,
                                                       const char* fileName, const char* rootPath);

    ~XMLConfPersisImpl() override;
    XMLConfPersisImpl(const XMLConfPersisImpl&) = delete;
    XMLConfPersisImpl& operator=(const XMLConfPersisImpl&) = delete;

    void SetRootPath(const char* path) override;
    int Save() override;
    int Load() override;
    bool SetInt(const char* key, int value) override;
    bool SetBool(const char* key, bool value) override;
    bool SetText(const char* key, const char* text, bool cdata) override;
    int GetInt(const char* key, int def) override;
    bool GetBool(const char* key, bool def) override;
    const char* GetText(const char* key, const char* def) override;
    bool SetAttribute(const char* key, const char* name, const char* value) override;
    const char* GetAttribute(const char* key, const char* name, const char* def) override;
    bool RemoveAttribute(const char* key, const char* name) override;
    bool RemoveNodes(const char* key, const char* name, const char* value) override;
    boost::shared_ptr<IConfPersistent> GetChildConf(const char* key, const char* name, const char* value,
                                                    bool create) override;
    bool NextSibling() override;

    // The file the store reads and writes (the top-level store's for a child).
    std::wstring GetFilePath() const;

private:
    XMLConfPersisImpl(const std::wstring& filePath);
    XMLConfPersisImpl(const boost::shared_ptr<XMLConfPersisImpl>& parent, TiXmlElement* element);

    bool IsChild() const { return static_cast<bool>(m_parent); }
    XMLConfPersisImpl* Top();
    // The element at a dotted key, walking from the store's root; with create, the
    // missing part of the path is appended. Null when there is none.
    TiXmlElement* FindElement(const char* key, bool create);
    TiXmlElement* Walk(TiXmlNode* start, const char* key, bool create, bool emptyIsStart);
    // The first element matching (key, name, value) as RemoveNodes and GetChildConf use it.
    TiXmlElement* Match(const char* key, const char* name, const char* value);
    // Child stores (of the whole document) whose element lies in node's subtree
    // lose their element; called before node is freed.
    void DetachStoresUnder(const TiXmlNode* node);
    void DetachAllStores();
    void MoveBadFileAside();
    // Removes temporaries of earlier saves of this file that no save holds any
    // more (a save killed mid-way).
    void RemoveStaleTemporaries();

    TiXmlDocument m_doc;               // the document; unused in a child store
    TiXmlNode* m_root = nullptr;       // the document, or an element of it; null once detached
    std::wstring m_filePath;           // top-level store only
    std::string m_rootPath;            // top-level store only
    boost::shared_ptr<XMLConfPersisImpl> m_parent;  // child store only
    std::vector<boost::weak_ptr<XMLConfPersisImpl>> m_children;  // top-level store only
    bool m_parseFailed = false;        // the file on disk did not parse: keep it before replacing it
};
