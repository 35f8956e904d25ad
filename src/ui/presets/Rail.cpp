/*
 * Lists the preset library as rows of packs, user folders, authors and types, and turns clicks and
 * drops on them into browser actions. Rows other than headings carry a key, and matchesRail()
 * decides which library entries a key covers. rebuild() turns the library and the open flags into
 * railRows, which Body paints and hit-tests by dividing y by kRowHeight, so drawing and clicking
 * must share one row height. A plain click stores the key in the browser's railKey, then runs
 * reveal(), refresh() and scrollToPick() in that order.
 */
#include "ui/presets/Rail.h"

#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/kit/Heading.h"
#include "ui/presets/PresetBrowser.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

// Splits `rest` at the first `marker`, moving what follows into the sub part.
void splitSuffix(juce::String& rest, KeyParts& parts, const char* kind)
{
    const juce::String marker = juce::String("/") + kind + ":";
    const int at = rest.indexOf(marker);
    if (at < 0)
        return;
    parts.subKind = kind;
    parts.subName = rest.substring(at + marker.length());
    rest = rest.substring(0, at);
}

RailRow makeRow(const juce::String& key, const juce::String& label, int indent, int count = 0, bool heading = false)
{
    RailRow row;
    row.key = key;
    row.label = label;
    row.indent = indent;
    row.count = count;
    row.heading = heading;
    return row;
}

const plugin::PresetLibrary& libraryOf(PresetBrowser& browser)
{
    return browser.context().processor->library();
}

} // namespace

// Cuts at the first colon, then takes off "/type:" before "/folder:". So
// "upack:Bass/folder:Deep/Sub" gives "upack", "Bass", "folder" and "Deep/Sub", and a later colon
// in a name stays in the name. The folder search sees only what the type search left.
KeyParts parseKey(const juce::String& key)
{
    KeyParts parts;
    const int colon = key.indexOfChar(':');
    if (colon < 0) {
        parts.kind = key;
        return parts;
    }
    parts.kind = key.substring(0, colon);
    juce::String rest = key.substring(colon + 1);
    splitSuffix(rest, parts, "type");
    splitSuffix(rest, parts, "folder");
    parts.name = rest;
    return parts;
}

// Tests one library entry against a rail key; row counts, type lists and the rail menu go through
// it. An index outside the library, a heading key such as "h:packs" and an unknown kind match
// nothing.
bool PresetBrowser::matchesRail(const juce::String& key, int index) const
{
    const auto& entries = ctx.processor->library().entries;
    if (index < 0 || index >= int(entries.size()))
        return false;
    const auto& e = entries[size_t(index)];
    // The fixed keys are compared whole before parsing: "authors:artists" would otherwise split
    // into the kind "authors", which no branch below handles.
    if (key == "all")
        return true;
    if (key == "user")
        return !e.factory;
    if (key == "artists")
        return e.factory && e.artist;
    if (key == "authors:artists")
        return e.author.isNotEmpty() && !houseAuthors.contains(e.author);

    const KeyParts parts = parseKey(key);
    // A user pack and a factory pack may share a name, so the factory flag has to agree as well as
    // the name.
    if (parts.kind == "upack") {
        if (e.factory || e.pack != parts.name)
            return false;
    } else if (parts.kind == "pack") {
        if (!e.factory || e.pack != parts.name)
            return false;
    } else if (parts.kind == "author") {
        if (e.author != parts.name)
            return false;
    } else {
        return false;
    }
    if (parts.subKind == "type")
        return e.type == parts.subName;
    // Covers nested folders too: "Deep" matches "Deep" and "Deep/Sub" but, because of the added
    // slash, not "Deeper".
    if (parts.subKind == "folder")
        return e.folder == parts.subName || e.folder.startsWith(parts.subName + "/");
    return true;
}

// Rail ------------------------------------------------------------------------

Rail::Rail(PresetBrowser& browser)
    : newPackButton(kit::Glyph::Plus, "New pack", "New pack: makes an empty pack of your own"),
      importButton(kit::Glyph::Import, "Import",
                   "Import: brings in a preset file, a zipped pack or a folder (you can also drop files here)"),
      exportButton(kit::Glyph::Export, "Export", "Export: writes a pack of yours into one file"),
      browser_(browser)
{
    setName("Rail");
    // False leaves ownership with the rail: body is a member, and a viewport that owned it would
    // delete it a second time.
    viewport.setViewedComponent(&body, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    addAndMakeVisible(viewport);
    for (auto* b : {&newPackButton, &importButton, &exportButton}) {
        b->framed = true;
        b->fontSize = 14.0f;
        b->glyphSize = 14.0f;
        addAndMakeVisible(b);
    }
    newPackButton.onClick = [this] { browser_.newPackPrompt({}); };
    importButton.onClick = [this] { browser_.chooseImport(); };
    exportButton.onClick = [this] { browser_.exportRailPick(); };
    onDrop = [this](const juce::String& pack, const juce::String& folder) { browser_.moveSelectedTo(pack, folder); };
}

// Replaces whatever count the row came with by testing every entry. Rows whose count is already
// known go straight into railRows instead.
void Rail::addRow(RailRow row)
{
    const int n = int(libraryOf(browser_).entries.size());
    row.count = 0;
    for (int i = 0; i < n; ++i)
        row.count += browser_.matchesRail(row.key, i) ? 1 : 0;
    railRows.push_back(std::move(row));
}

// Expects a key without a suffix, such as "pack:Bass", and appends keys like
// "pack:Bass/type:Keys". An entry without a type gets no row here but still counts in the parent
// row.
void Rail::addTypes(const juce::String& key, int indent)
{
    const auto& entries = libraryOf(browser_).entries;
    juce::StringArray types;
    for (int i = 0; i < int(entries.size()); ++i)
        if (entries[size_t(i)].type.isNotEmpty() && browser_.matchesRail(key, i))
            types.addIfNotAlreadyThere(entries[size_t(i)].type);
    types.sortNatural();
    for (const auto& t : types)
        addRow(makeRow(key + "/type:" + t, t, indent));
}

// Starts from an empty list, so references into railRows do not survive a call and a row index may
// mean another row afterwards. A key still finds its row, as long as that row is listed.
void Rail::rebuild()
{
    const auto& library = libraryOf(browser_);
    const auto& entries = library.entries;
    railRows.clear();

    railRows.push_back(makeRow("h:packs", "Packs", 0, 0, true));
    railRows.push_back(makeRow("all", "All packs", 0, int(entries.size())));

    const auto userPacks = library.userPacks();
    // User entries follow the first factoryCount entries, so the difference is their number. An
    // empty extra pack has no entry, which is why the number of packs is tested too.
    const bool anyUser = int(entries.size()) > library.factoryCount;
    if (anyUser || userPacks.size() > 1) {
        RailRow user = makeRow("user", "User", 0, int(entries.size()) - library.factoryCount);
        user.count = std::max(0, user.count);
        user.expandable = userPacks.size() > 1;
        user.expanded = userOpen;
        user.droppable = true;
        user.pack = "User";
        railRows.push_back(user);
        if (userOpen)
            for (const auto& p : userPacks) {
                if (p == "User")
                    continue;
                const juce::String key = "upack:" + p;
                const auto folders = library.foldersOf(p);
                RailRow row = makeRow(key, p, 1);
                row.expandable = !folders.isEmpty();
                // openKey is shared by packs and authors, so at most one of them shows its folders
                // or types.
                row.expanded = openKey == key;
                row.droppable = true;
                row.pack = p;
                addRow(row);
                if (row.expanded)
                    for (const auto& f : folders) {
                        RailRow folder = makeRow(key + "/folder:" + f, f, 2);
                        folder.droppable = true;
                        folder.pack = p;
                        folder.folder = f;
                        addRow(folder);
                    }
            }
    }

    // "Artist packs" and "Artists": top-level rows that open a list.
    const auto addGroup = [&](const char* key, const char* label, bool open) {
        RailRow row = makeRow(key, label, 0);
        row.expandable = true;
        row.expanded = open;
        addRow(row);
    };
    const auto packs = library.packs();
    const auto addPack = [&](const plugin::PresetLibrary::Pack& pack, int indent) {
        const juce::String key = "pack:" + pack.name;
        RailRow row = makeRow(key, pack.name, indent, pack.count);
        row.expandable = true;
        row.expanded = openKey == key;
        railRows.push_back(row);
        if (row.expanded)
            addTypes(key, indent + 1);
    };
    for (const auto& pack : packs)
        if (pack.factory && !pack.artist)
            addPack(pack, 0);
    if (std::any_of(packs.begin(), packs.end(), [](const auto& p) { return p.factory && p.artist; })) {
        addGroup("artists", "Artist packs", artistsOpen);
        if (artistsOpen)
            for (const auto& pack : packs)
                if (pack.factory && pack.artist)
                    addPack(pack, 1);
    }

    railRows.push_back(makeRow("h:authors", "Authors", 0, 0, true));
    const auto addAuthor = [&](const juce::String& author, int indent, bool skipEmpty) {
        const juce::String key = "author:" + author;
        RailRow row = makeRow(key, author, indent);
        row.expandable = true;
        row.expanded = openKey == key;
        addRow(row);
        // addRow() counted its own copy, so the result is read from railRows; the local row still
        // says 0. House authors without presets are taken out again here, before any types are
        // added.
        if (skipEmpty && railRows.back().count <= 0) {
            railRows.pop_back();
            return;
        }
        if (row.expanded)
            addTypes(key, indent + 1);
    };
    for (const auto& a : browser_.houseAuthors)
        addAuthor(a, 0, true);
    juce::StringArray others;
    for (const auto& e : entries)
        if (e.author.isNotEmpty() && !browser_.houseAuthors.contains(e.author))
            others.addIfNotAlreadyThere(e.author);
    others.sortNatural();
    if (!others.isEmpty()) {
        addGroup("authors:artists", "Artists", authorsOpen);
        if (authorsOpen)
            for (const auto& a : others)
                addAuthor(a, 1, false);
    }

    const int height = kRowHeight * int(railRows.size());
    // Ten pixels make room for the 8-pixel scroll bar when the rows are taller than the view: 20
    // rows need 640, so in a view 200 wide and 600 high the body becomes 190 wide.
    const int width = viewport.getWidth() - (height > viewport.getHeight() ? 10 : 0);
    body.setSize(std::max(10, width), height);
    body.repaint();
}

// The three groups have flags of their own and can be open together. Other expandable rows share
// openKey, so opening "pack:Bass" closes an open author, and toggling the open row clears the key.
void Rail::toggleRow(int row)
{
    if (row < 0 || row >= int(railRows.size()) || !railRows[size_t(row)].expandable)
        return;
    const juce::String key = railRows[size_t(row)].key;
    if (key == "user")
        userOpen = !userOpen;
    else if (key == "artists")
        artistsOpen = !artistsOpen;
    else if (key == "authors:artists")
        authorsOpen = !authorsOpen;
    else
        openKey = openKey == key ? juce::String() : key;
    rebuild();
}

// Opens groups but never closes one. For "upack:Bass/folder:Deep" it sets userOpen and makes
// "upack:Bass" the openKey; plain "upack:Bass" leaves openKey alone, as that row shows once the
// group is open.
void Rail::reveal(const juce::String& key)
{
    const KeyParts parts = parseKey(key);
    const bool hasPart = parts.subKind.isNotEmpty();
    if (parts.kind == "upack") {
        userOpen = true;
        if (hasPart)
            openKey = "upack:" + parts.name;
    } else if (parts.kind == "pack") {
        for (const auto& pack : libraryOf(browser_).packs())
            if (pack.factory && pack.artist && pack.name == parts.name)
                artistsOpen = true;
        if (hasPart)
            openKey = "pack:" + parts.name;
    } else if (parts.kind == "author") {
        if (browser_.houseAuthors.isEmpty() || !browser_.houseAuthors.contains(parts.name))
            authorsOpen = true;
        if (hasPart)
            openKey = "author:" + parts.name;
    }
}

// A row cut by either edge counts as hidden. Row 20 has its top at 640; in a view 400 high the
// position becomes 440, which puts that top halfway down. If no row has the key, nothing moves.
void Rail::scrollToPick()
{
    const int viewTop = viewport.getViewPositionY();
    const int viewHeight = viewport.getHeight();
    for (size_t i = 0; i < railRows.size(); ++i) {
        if (railRows[i].key != browser_.railKey)
            continue;
        const int top = kRowHeight * int(i);
        if (top < viewTop || top + kRowHeight > viewTop + viewHeight)
            viewport.setViewPosition(0, std::max(0, top - viewHeight / 2));
    }
}

void Rail::paint(juce::Graphics& g)
{
    panel(g, float(getWidth()), float(getHeight()));
}

void Rail::resized()
{
    auto inner = getLocalBounds().reduced(6, 10);
    auto buttons = inner.removeFromBottom(std::min(36, inner.getHeight()));
    inner.removeFromBottom(std::min(8, inner.getHeight()));
    viewport.setBounds(inner);
    const int third = (buttons.getWidth() - 12) / 3;
    newPackButton.setBounds(buttons.removeFromLeft(third));
    buttons.removeFromLeft(6);
    importButton.setBounds(buttons.removeFromLeft(third));
    buttons.removeFromLeft(6);
    exportButton.setBounds(buttons);
    // Comes last because the body's width depends on the viewport's new bounds.
    rebuild();
}

// Body ------------------------------------------------------------------------

void Rail::Body::paint(juce::Graphics& g)
{
    const auto& rows = rail_.railRows;
    if (rows.empty())
        return;
    const auto& t = theme();
    const int w = getWidth();
    const auto secondary = t.ink.withAlpha(juce::uint8(0x8c));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const int y = kRowHeight * int(i);
        if (row.heading) {
            kit::heading(g, {12.0f, float(y), float(std::max(w - 24, 0)), 24.0f}, row.label, 12.5f);
            continue;
        }
        const bool selected = row.key == rail_.browser_.railKey;
        const juce::Rectangle<float> pill(4.0f, float(y + 2), float(std::max(w - 8, 0)), 28.0f);
        // A drop target outranks the picked row, which outranks the hovered one, so a row gets one
        // background at most.
        if (int(i) == rail_.dropRow) {
            g.setColour(t.accent.withAlpha(juce::uint8(0x40)));
            g.fillRoundedRectangle(pill, 8.0f);
            g.setColour(t.accent);
            g.drawRoundedRectangle(pill, 8.0f, 1.5f);
        } else if (selected) {
            g.setColour(t.accentWash);
            g.fillRoundedRectangle(pill, 8.0f);
        } else if (int(i) == rail_.hoverRow) {
            g.setColour(t.accentWash.withAlpha(juce::uint8(0x66)));
            g.fillRoundedRectangle(pill, 8.0f);
        }
        // The label starts 22 pixels after this. mouseUp() repeats the same sum for the arrow's
        // click zone, so the two must change together.
        const int x0 = 10 + 16 * row.indent;
        if (row.expandable)
            kit::drawGlyph(g, row.expanded ? kit::Glyph::ChevronDown : kit::Glyph::Collapsed,
                           {float(x0 + 2), float(y + 10), 12.0f, 12.0f}, selected ? t.accentStrong : secondary, 1.6f);
        const juce::String count(row.count);
        const auto countFont = uiFont(13.5f, false);
        const int cw = countFont.getStringWidth(count) + 14;
        g.setColour(selected ? t.accentStrong : t.ink);
        g.setFont(uiFont(row.indent == 0 ? 15.5f : 14.5f, false));
        g.drawText(row.label, x0 + 22, y, w - (x0 + 22) - cw - 4, kRowHeight, juce::Justification::centredLeft, true);
        g.setColour(secondary);
        g.setFont(countFont);
        g.drawText(count, w - cw - 4, y, cw, kRowHeight, juce::Justification::centredRight, false);
    }
}

void Rail::Body::mouseMove(const juce::MouseEvent& e)
{
    const int row = e.y / kRowHeight;
    if (row == rail_.hoverRow)
        return;
    rail_.hoverRow = row;
    repaint();
}

void Rail::Body::mouseExit(const juce::MouseEvent&)
{
    rail_.hoverRow = -1;
    repaint();
}

void Rail::Body::mouseDoubleClick(const juce::MouseEvent& e)
{
    rail_.toggleRow(e.y / kRowHeight);
}

void Rail::Body::mouseUp(const juce::MouseEvent& e)
{
    const int index = e.y / kRowHeight;
    // Division rounds toward zero, so a release at y from -31 to -1 gives index 0, the "Packs"
    // heading, which the last test turns away. Further up the index would be negative, hence the
    // first test.
    if (e.y < -31 || index >= int(rail_.railRows.size()) || rail_.railRows[size_t(index)].heading)
        return;
    if (isPopupClick(e.mods)) {
        rail_.browser_.showRailMenu(rail_.railRows[size_t(index)].key);
        return;
    }
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto& row = rail_.railRows[size_t(index)];
    // For indent 1 the arrow zone ends at 10 + 16 + 22 = 48, where the label starts; a click left
    // of that opens or closes the row without picking it.
    if (row.expandable && e.x < 10 + 16 * row.indent + 22) {
        rail_.toggleRow(index);
        return;
    }
    const juce::String key = row.key;
    rail_.browser_.railKey = key;
    // reveal() only sets flags, so it comes before refresh(); scrollToPick() reads the finished
    // rows and comes last.
    rail_.reveal(key);
    rail_.browser_.refresh(true);
    rail_.scrollToPick();
}

// Headings, factory packs and authors are not droppable and give -1, which also removes the
// highlight during a drag.
int Rail::Body::dropRowAt(int y) const
{
    const int index = y / kRowHeight;
    if (y < -31 || index >= int(rail_.railRows.size()) || !rail_.railRows[size_t(index)].droppable)
        return -1;
    return index;
}

bool Rail::Body::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == "vantile-presets";
}

void Rail::Body::itemDragMove(const SourceDetails& details)
{
    const int row = dropRowAt(details.localPosition.y);
    if (row == rail_.dropRow)
        return;
    rail_.dropRow = row;
    repaint();
}

void Rail::Body::itemDragExit(const SourceDetails&)
{
    rail_.dropRow = -1;
    repaint();
}

void Rail::Body::itemDropped(const SourceDetails& details)
{
    // Cleared before the row is tested, so that a drop beside the droppable rows leaves no
    // highlight behind.
    rail_.dropRow = -1;
    repaint();
    const int row = dropRowAt(details.localPosition.y);
    if (row < 0 || !rail_.onDrop)
        return;
    const auto& target = rail_.railRows[size_t(row)];
    rail_.onDrop(target.pack, target.folder);
}

} // namespace vtl::ui::presetui
