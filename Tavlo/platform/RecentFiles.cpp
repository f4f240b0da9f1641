/*
 * Reads and updates an XBEL bookmark list, carrying the elements it has no use for through the
 * round trip. Both add() and recent() load the whole store through parse() into a tree of nodes,
 * and nothing is cached between calls. add() then walks inwards from bookmark to info, metadata,
 * applications and application, creating what is missing, stamps the times and a use count, and
 * writes the tree back. recent() only reads: it picks the matching bookmarks, sorts them by time
 * and drops files that are gone.
 */
#include "platform/RecentFiles.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tavlo {

namespace {

// Elements are matched by these exact strings, whatever prefix a file gives them.
const QString bookmarkNamespace =
        QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeNamespace =
        QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// Marks the metadata block used here; blocks with another owner are left alone.
const QString metadataOwner = QStringLiteral("http://freedesktop.org");

// The file as it was read, to be written back with only our entry changed. Elements keep
// their names as written (prefix included) and their namespace declarations; the namespace
// of each is kept beside, so that a prefix other than the usual one is still understood.
struct Node {
    enum class Kind { Element, Text, Comment, Instruction };
    Kind kind = Kind::Element;
    QString name; // the qualified name of an element, the target of an instruction
    // Lookups compare this and `localName`, while output uses `name`, so a file's own prefixes
    // survive the rewrite.
    QString namespaceUri;
    QString localName;
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations namespaces;
    QString text;
    std::vector<Node> children;

    bool is(const QString &uri, QLatin1StringView local) const
    {
        return kind == Kind::Element && namespaceUri == uri && localName == local;
    }
    // Finds the first match among the direct children, or null. The pointer leads into the
    // `children` vector and is void once that vector grows.
    Node *child(const QString &uri, QLatin1StringView local)
    {
        for (Node &node : children) {
            if (node.is(uri, local))
                return &node;
        }
        return nullptr;
    }
    const Node *child(const QString &uri, QLatin1StringView local) const
    {
        return const_cast<Node *>(this)->child(uri, local);
    }
    // A missing attribute and an empty one both come back as an empty string.
    QString attribute(QLatin1StringView attributeName) const
    {
        return attributes.value(attributeName).toString();
    }
    // Replaces the value in place, so the order of the attributes is kept; a new one goes last.
    void setAttribute(const QString &attributeName, const QString &value)
    {
        for (QXmlStreamAttribute &existing : attributes) {
            if (existing.qualifiedName() == attributeName) {
                existing = QXmlStreamAttribute(attributeName, value);
                return;
            }
        }
        attributes.append(attributeName, value);
    }
    // Prefix "mime" and local name "mime-type" give the written name "mime:mime-type"; an empty
    // prefix gives the local name alone. The caller must see that the prefix is declared for
    // `uri`, as nothing is declared here.
    static Node element(const QString &prefix, const QString &uri, const QString &local)
    {
        Node node;
        node.name = prefix.isEmpty() ? local : prefix + QLatin1Char(':') + local;
        node.namespaceUri = uri;
        node.localName = local;
        return node;
    }
};

// The root element, or nothing when the text is not XML.
std::optional<Node> parse(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    // Stands above the root element, so that the root is added like any other child.
    Node document;
    // The chain of elements still open, innermost last. The pointers stay valid because a vector
    // grows only while its owner is innermost, when none of its children is open: in
    // <a><b/><c/></a>, adding c may move b, but b was popped already.
    std::vector<Node *> open { &document };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node node;
            node.name = reader.qualifiedName().toString();
            node.namespaceUri = reader.namespaceUri().toString();
            node.localName = reader.name().toString();
            node.attributes = reader.attributes();
            node.namespaces = reader.namespaceDeclarations();
            open.back()->children.push_back(std::move(node));
            open.push_back(&open.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace between elements is dropped, because serialize() indents afresh and would
            // otherwise pile new layout on the old. A size of 1 means that only the document node
            // is open, so this is outside the root.
            if (!reader.isWhitespace() && open.size() > 1) {
                Node text;
                text.kind = Node::Kind::Text;
                text.text = reader.text().toString();
                open.back()->children.push_back(std::move(text));
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (open.size() > 1) {
                Node other;
                other.kind = reader.tokenType() == QXmlStreamReader::Comment
                        ? Node::Kind::Comment
                        : Node::Kind::Instruction;
                other.name = reader.processingInstructionTarget().toString();
                other.text = reader.tokenType() == QXmlStreamReader::Comment
                        ? reader.text().toString()
                        : reader.processingInstructionData().toString();
                open.back()->children.push_back(std::move(other));
            }
            break;
        default:
            break;
        }
    }
    // A file cut short also ends here, so a partial tree is never returned.
    if (reader.hasError())
        return std::nullopt;
    // Well-formed XML with another root, or with an xbel root in some namespace, is refused like
    // broken text.
    for (Node &node : document.children) {
        if (node.kind == Node::Kind::Element && node.localName == QLatin1String("xbel")
            && node.namespaceUri.isEmpty())
            return std::move(node);
    }
    return std::nullopt;
}

// Writes a node and, by recursion, all below it. Names go out as stored, with their prefixes, and
// the declarations as plain xmlns attributes, so the writer invents no prefixes of its own.
void write(QXmlStreamWriter &writer, const Node &node)
{
    switch (node.kind) {
    case Node::Kind::Text:
        writer.writeCharacters(node.text);
        return;
    case Node::Kind::Comment:
        writer.writeComment(node.text);
        return;
    case Node::Kind::Instruction:
        writer.writeProcessingInstruction(node.name, node.text);
        return;
    case Node::Kind::Element:
        break;
    }
    // An empty element closes itself, which is why the end element below is written only when
    // there are children.
    if (node.children.empty())
        writer.writeEmptyElement(node.name);
    else
        writer.writeStartElement(node.name);
    // Declarations and attributes must come before the children: the writer takes them only while
    // the start tag is open.
    for (const QXmlStreamNamespaceDeclaration &declaration : node.namespaces) {
        const QString prefix = declaration.prefix().toString();
        writer.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns")
                                               : QStringLiteral("xmlns:") + prefix,
                              declaration.namespaceUri().toString());
    }
    for (const QXmlStreamAttribute &attribute : node.attributes)
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const Node &child : node.children)
        write(writer, child);
    if (!node.children.empty())
        writer.writeEndElement();
}

QByteArray serialize(const Node &root)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    write(writer, root);
    writer.writeEndDocument();
    return bytes;
}

// The prefix the root declares for `uri`; declared on the root with `usual` when missing.
QString prefixFor(Node &root, const QString &uri, const QString &usual)
{
    // A root with xmlns:b for this namespace yields "b", and new elements become b:applications
    // and so on. Only the root is searched, since a declaration deeper down would not cover
    // elements added elsewhere.
    for (const QXmlStreamNamespaceDeclaration &declaration : root.namespaces) {
        if (declaration.namespaceUri() == uri)
            return declaration.prefix().toString();
    }
    root.namespaces.append(QXmlStreamNamespaceDeclaration(usual, uri));
    return usual;
}

// A root without namespace declarations; add() has prefixFor() supply them.
Node emptyStore()
{
    Node root = Node::element(QString(), QString(), QStringLiteral("xbel"));
    root.attributes.append(QStringLiteral("version"), QStringLiteral("1.0"));
    return root;
}

// Times are written in UTC with milliseconds: 14:00 in a zone two hours ahead becomes
// 12:00:00.000Z.
QString timeText(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// Looks in the first info element only, the same one that add() extends. Null when there is no
// info or no block with the right owner.
const Node *metadataOf(const Node &bookmark)
{
    const Node *info = bookmark.child(QString(), QLatin1StringView("info"));
    if (!info)
        return nullptr;
    for (const Node &node : info->children) {
        if (node.is(QString(), QLatin1StringView("metadata"))
            && node.attribute(QLatin1StringView("owner")) == metadataOwner)
            return &node;
    }
    return nullptr;
}

QString localFileOf(const Node &bookmark)
{
    const QUrl url(bookmark.attribute(QLatin1StringView("href")), QUrl::StrictMode);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

Node *metadataOf(Node &bookmark)
{
    // as_const selects the const overload; without it this function would call itself without end.
    // The node belongs to a bookmark passed as non-const, so the result may be changed.
    return const_cast<Node *>(metadataOf(std::as_const(bookmark)));
}

} // namespace

RecentFiles::RecentFiles(QString storePath, QString application, QString exec, QString mimeType)
    : m_storePath(std::move(storePath)), m_application(std::move(application)),
      m_exec(std::move(exec)), m_mimeType(std::move(mimeType))
{ }

QString RecentFiles::defaultStorePath()
{
    // The generic location, not the application's own, because the list is shared between
    // programs.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("recently-used.xbel"));
}

bool RecentFiles::add(const QString &path, const QDateTime &when) const
{
    // Used as it is when no store exists yet; an existing file must be read in full to replace it.
    Node root = emptyStore();
    QFile file(m_storePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        std::optional<Node> read = parse(file.readAll());
        // Writing over a list we cannot read would lose every other program's entries.
        if (!read)
            return false;
        root = std::move(*read);
    }
    // The prefixes are settled first, because every element created below takes its written name
    // from them.
    const QString bookmarkPrefix = prefixFor(root, bookmarkNamespace, QStringLiteral("bookmark"));
    const QString mimePrefix = prefixFor(root, mimeNamespace, QStringLiteral("mime"));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString href =
            QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded(QUrl::FullyEncoded));
    const QString now = timeText(when);

    // By the file, not the text: other programs escape a few characters differently.
    Node *bookmark = nullptr;
    for (Node &node : root.children) {
        if (node.is(QString(), QLatin1StringView("bookmark")) && localFileOf(node) == absolute) {
            bookmark = &node;
            break;
        }
    }
    // `added` is set only here, so it keeps the time of the first use while the two attributes
    // below move on with each call.
    if (!bookmark) {
        Node added = Node::element(QString(), QString(), QStringLiteral("bookmark"));
        added.attributes.append(QStringLiteral("href"), href);
        added.attributes.append(QStringLiteral("added"), now);
        root.children.push_back(std::move(added));
        // This pointer stays valid to the end, as nothing more is added to the root's children.
        bookmark = &root.children.back();
    }
    bookmark->setAttribute(QStringLiteral("modified"), now);
    bookmark->setAttribute(QStringLiteral("visited"), now);

    Node *info = bookmark->child(QString(), QLatin1StringView("info"));
    if (!info) {
        bookmark->children.push_back(Node::element(QString(), QString(), QStringLiteral("info")));
        info = &bookmark->children.back();
    }
    // Searched again from the bookmark; when nothing is found, the new block goes into `info`,
    // where the next search will look.
    Node *metadata = metadataOf(*bookmark);
    if (!metadata) {
        Node added = Node::element(QString(), QString(), QStringLiteral("metadata"));
        added.attributes.append(QStringLiteral("owner"), metadataOwner);
        info->children.push_back(std::move(added));
        metadata = &info->children.back();
    }
    // A type that is already recorded stays, even if it differs from ours.
    if (!metadata->child(mimeNamespace, QLatin1StringView("mime-type"))) {
        Node type = Node::element(mimePrefix, mimeNamespace, QStringLiteral("mime-type"));
        type.attributes.append(QStringLiteral("type"), m_mimeType);
        metadata->children.insert(metadata->children.begin(), std::move(type));
    }
    // Fetched after the insert above, which can move the children of `metadata`.
    Node *applications = metadata->child(bookmarkNamespace, QLatin1StringView("applications"));
    if (!applications) {
        metadata->children.push_back(
                Node::element(bookmarkPrefix, bookmarkNamespace, QStringLiteral("applications")));
        applications = &metadata->children.back();
    }
    Node *ours = nullptr;
    // Each program has its own entry under applications; only the one with our name is touched.
    for (Node &node : applications->children) {
        if (node.is(bookmarkNamespace, QLatin1StringView("application"))
            && node.attribute(QLatin1StringView("name")) == m_application) {
            ours = &node;
            break;
        }
    }
    // The command line is written with a new entry only; an existing one keeps the command it has.
    if (!ours) {
        applications->children.push_back(
                Node::element(bookmarkPrefix, bookmarkNamespace, QStringLiteral("application")));
        ours = &applications->children.back();
        ours->attributes.append(QStringLiteral("name"), m_application);
        ours->attributes.append(QStringLiteral("exec"), m_exec);
    }
    ours->setAttribute(QStringLiteral("modified"), now);
    // A count of 3 becomes 4. A missing or unreadable count reads as 0 and a negative one is
    // raised to 0, so both become 1.
    const int count = ours->attribute(QLatin1StringView("count")).toInt();
    ours->setAttribute(QStringLiteral("count"), QString::number(std::max(count, 0) + 1));

    // The folder may not exist on a fresh account. The result is not checked here; the outcome of
    // the write is what gets reported.
    QDir().mkpath(QFileInfo(m_storePath).absolutePath());
    return writeFileAtomically(m_storePath, serialize(root)).ok();
}

QStringList RecentFiles::recent(int limit) const
{
    QFile file(m_storePath);
    // A missing store simply means no recent files.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<Node> root = parse(file.readAll());
    if (!root)
        return {};
    std::vector<std::pair<QDateTime, QString>> found;
    for (const Node &bookmark : root->children) {
        if (!bookmark.is(QString(), QLatin1StringView("bookmark")))
            continue;
        const Node *metadata = metadataOf(bookmark);
        if (!metadata)
            continue;
        const Node *type = metadata->child(mimeNamespace, QLatin1StringView("mime-type"));
        // Either sign is enough: the recorded type is ours, or our application entry is present. A
        // file of our type opened only by another program is therefore listed too.
        bool ofOurs = type && type->attribute(QLatin1StringView("type")) == m_mimeType;
        // The bookmark's own time is the fallback, since any program may have moved it. Our
        // entry's time replaces it below when there is one: bookmark 15:00 and our entry 09:00
        // sort as 09:00.
        QString used = bookmark.attribute(QLatin1StringView("modified"));
        if (const Node *applications =
                    metadata->child(bookmarkNamespace, QLatin1StringView("applications"))) {
            for (const Node &application : applications->children) {
                if (application.is(bookmarkNamespace, QLatin1StringView("application"))
                    && application.attribute(QLatin1StringView("name")) == m_application) {
                    ofOurs = true;
                    const QString modified = application.attribute(QLatin1StringView("modified"));
                    if (!modified.isEmpty())
                        used = modified;
                }
            }
        }
        if (!ofOurs)
            continue;
        // Remote addresses have no local path and are skipped.
        const QString path = localFileOf(bookmark);
        if (path.isEmpty())
            continue;
        found.emplace_back(QDateTime::fromString(used, Qt::ISODateWithMs), path);
    }
    // Newest first; a time that cannot be read counts as the oldest.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        // When just one of the two times is valid, that one goes first. The sort is stable, so
        // equal times keep their order in the file.
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first > b.first;
    });
    QStringList paths;
    for (const auto &[when, path] : found) {
        // Tested before adding, so a limit of 0 or less gives an empty list.
        if (paths.size() >= limit)
            break;
        // The disk is asked only now, newest first, so the loop stops once enough files are found,
        // and missing files do not use up the limit. Of two bookmarks for one path, the newer is
        // kept.
        if (QFileInfo(path).isFile() && !paths.contains(path))
            paths << path;
    }
    return paths;
}

} // namespace tavlo
