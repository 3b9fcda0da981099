/*
 * Builds a MarkupNode tree from XML by reading tokens in order. Each node is owned by its parent's
 * children, or by root for the first element. A stack of raw pointers tracks the open elements, so
 * each start tag is attached to the innermost one. Nesting depth, a second root element and reader
 * errors end parsing with null and a message.
 */
#include "Markup.h"

#include <QXmlStreamReader>

#include "RenderContext.h"

namespace DuiLib {

namespace {
// Deeper layouts than this are refused rather than risking the stack.
constexpr int kMaxDepth = 200;
}  // namespace

// Linear scan in document order; the first attribute with the key wins. The pointer stays valid
// only while the node and that value are unchanged.
LPCTSTR MarkupNode::Attribute(LPCTSTR key) const {
    for (const auto& [name, value] : attributes)
        if (name == key) return value.GetData();
    return nullptr;
}

std::unique_ptr<MarkupNode> ParseMarkup(const char* data, size_t size, CDuiString& error) {
    // fromRawData does not copy, so data must stay valid until this function returns.
    QXmlStreamReader reader(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
    std::unique_ptr<MarkupNode> root;
    std::vector<MarkupNode*> stack;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The check comes before the push: with 200 elements open, the next start tag is
            // refused.
            if (static_cast<int>(stack.size()) >= kMaxDepth) {
                error.Format(L"line %lld, column %lld: elements nested too deeply", reader.lineNumber(),
                             reader.columnNumber());
                return nullptr;
            }
            auto node = std::make_unique<MarkupNode>();
            node->name = FromQString(reader.name().toString());
            node->line = reader.lineNumber();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.emplace_back(FromQString(a.name().toString()), FromQString(a.value().toString()));
            // The raw pointer is taken before the move empties node.
            MarkupNode* raw = node.get();
            if (stack.empty()) {
                if (root) {
                    error = L"more than one root element";
                    return nullptr;
                }
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            // The empty check prevents popping from an empty stack on an end token with no open
            // element.
            if (!stack.empty()) stack.pop_back();
        }
    }
    if (reader.hasError()) {
        error.Format(L"line %lld, column %lld: %ls", reader.lineNumber(), reader.columnNumber(),
                     reader.errorString().toStdWString().c_str());
        return nullptr;
    }
    if (!root) {
        error = L"no element";
        return nullptr;
    }
    return root;
}

}  // namespace DuiLib
