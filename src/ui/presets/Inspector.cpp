/*
 * Shows one preset's name, author, words, pack and notes, or a list of names when several are
 * selected, and saves edits to the user's own presets. refreshContent() fills the controls from
 * the library entry, layout() places them, and paintBody() draws the text into the areas layout()
 * set. Chip clicks, a typed author and, after a pause, the notes lead to saveMeta(), which finds
 * its preset by the key in shownKey_, since indices move. flush() has to run before the library or
 * the selection changes, or notes still waiting on the timer are lost.
 */
#include "ui/presets/Inspector.h"

#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/Tips.h"
#include "ui/VantileEditor.h"
#include "ui/kit/Heading.h"
#include "ui/kit/TextFields.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/PresetMeta.h"
#include "ui/presets/Sheets.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

constexpr const char* kNotesPlaceholder = "What someone should know about the sound";

// Leaves its colour and font set on `g`, which is why paintBody() sets the ink again before it
// draws headings.
void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, float size, juce::Colour colour,
          bool ellipsis = true, juce::Justification just = juce::Justification::centredLeft)
{
    g.setColour(colour);
    g.setFont(uiFont(size, false));
    g.drawText(s, area, just, ellipsis);
}

std::vector<juce::String> itemsOf(const juce::StringArray& words)
{
    return {words.begin(), words.end()};
}

} // namespace

// Switches `word` on in `row`, adding a chip for it if there is none, and returns whether it was
// there before. In a single-choice row of Bass (on) and Lead, "Pad" gives Bass, Lead, Pad with
// only Pad on, and returns false. addWord() uses that false to add the word to its own list too.
bool chooseWord(kit::Chips& row, const juce::String& word)
{
    // Brings the flags to the length of the items first, so that the position found below is valid
    // in both vectors.
    row.selected.resize(row.items.size(), false);
    auto found = std::find(row.items.begin(), row.items.end(), word);
    const bool present = found != row.items.end();
    if (!present) {
        row.items.push_back(word);
        row.selected.push_back(false);
        // push_back may have moved the storage, so the iterator is taken afresh.
        found = row.items.end() - 1;
    }
    if (!row.multiSelect)
        std::fill(row.selected.begin(), row.selected.end(), false);
    row.selected[size_t(found - row.items.begin())] = true;
    return present;
}

// LinkButton ------------------------------------------------------------------

void LinkButton::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const int w = getWidth(), h = getHeight();
    const bool lit = !dimmed && hovered;
    const auto font = uiFont(15.5f, false);
    g.setColour(lit ? t.accentStrong : t.ink);
    g.setFont(font);
    g.drawText(label, 6, 0, std::max(w - 12, 0), h, juce::Justification::centredLeft, true);
    if (dimmed)
        return;
    // The underline is as long as the text but no longer than the button allows: at a width of
    // 200, a 90 px label gets 90 px and a 250 px label gets 188.
    const int width = std::min(juce::roundToInt(font.getStringWidthFloat(label)), w - 12);
    g.setColour(t.accent.withAlpha(juce::uint8(lit ? 0xe6 : 0x66)));
    g.fillRect(6, h / 2 + 11, std::max(width, 0), 1);
}

// Inspector -------------------------------------------------------------------

Inspector::Inspector(PresetBrowser& owner)
    : browser(owner),
      loadButton(kit::Glyph::Play, "Load", {}),
      favouriteButton(kit::Glyph::Heart, {}, {}),
      exportButton(kit::Glyph::Export, "Export", {}),
      moveButton(kit::Glyph::Folder, "Move", {})
{
    setName("Inspector");
    loadButton.framed = true;
    loadButton.fontSize = 15.0f;
    exportButton.framed = true;
    moveButton.framed = true;
    loadButton.getProperties().set(kTipId, "Load: plays the preset now and keeps the browser open");
    favouriteButton.getProperties().set(kTipId, "Favourite: makes the preset a favourite, or takes the heart off");
    link.getProperties().set(kTipId,
                             "Where the preset lives. On your own presets, click to move it to another pack of yours");

    for (auto* chips : {&typeChips, &styleChips}) {
        chips->fontSize = 13.0f;
        chips->chipHeight = 26.0f;
        chips->gap = 6.0f;
    }
    // A preset has one type but any number of styles; chooseWord() and saveMeta() both rely on
    // this.
    typeChips.multiSelect = false;
    styleChips.multiSelect = true;
    // A chip click is saved at once, unlike the notes, which wait for a pause in typing.
    typeChips.onToggle = [this](int, bool) { saveMeta(); };
    styleChips.onToggle = [this](int, bool) { saveMeta(); };
    typeChips.onContext = [this](int i, const juce::MouseEvent&) { wordMenu(false, i); };
    styleChips.onContext = [this](int i, const juce::MouseEvent&) { wordMenu(true, i); };

    notes.setMultiLine(true, true);
    notes.setReturnKeyStartsNewLine(true);
    notes.addListener(this);

    loadButton.onClick = [this] {
        if (index < 0)
            return;
        const auto& rows = browser.rows;
        // `index` counts library entries while loadRow() takes a row of the visible list, so it is
        // translated here. A preset that the list does not show at the moment gives -1.
        const auto at = std::find(rows.begin(), rows.end(), index);
        browser.loadRow(at != rows.end() ? int(at - rows.begin()) : -1);
    };
    favouriteButton.onClick = [this] {
        if (index < 0)
            return;
        auto& library = browser.context().processor->library();
        library.setFavourite(index, !library.isFavourite(index));
        browser.refresh(true);
    };
    link.onClick = [this] {
        if (isUser())
            browser.showRowMenu(-2);
    };
    exportButton.onClick = [this] { browser.exportSelected(); };
    moveButton.onClick = [this] { browser.showRowMenu(-3); };

    // Added hidden; refreshContent() decides which of them show for no preset, one or several.
    for (auto* c : std::initializer_list<juce::Component*>{&loadButton, &favouriteButton, &link, &typeChips,
                                                           &styleChips, &notes, &exportButton, &moveButton})
        body.addChildComponent(c);
    // `body` is a member, so the viewport must not delete it, hence the false.
    viewport.setViewedComponent(&body, false);
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(8);
    addAndMakeVisible(viewport);
    restyle();
}

Inspector::~Inspector()
{
    notes.removeListener(this);
}

bool Inspector::isUser() const
{
    // User presets follow the factory ones in the library, from factoryCount to the end. An index
    // of -1 fails the first test and one left over from a longer list fails the second, so a true
    // result also means that the index can be used.
    const auto& library = browser.context().processor->library();
    return index >= library.factoryCount && index < int(library.entries.size());
}

void Inspector::restyle()
{
    kit::styleEditor(notes, 14.5f, true);
    if (notes.getLeftIndent() != 10 || notes.getTopIndent() != 8)
        notes.setIndents(10, 8);
    // After styleEditor(), which sets the placeholder in a colour of its own; this call has the
    // last word.
    notes.setTextToShowWhenEmpty(kNotesPlaceholder, secondaryInk());
}

void Inspector::refreshContent()
{
    auto& library = browser.context().processor->library();
    const bool valid = index >= 0 && index < int(library.entries.size());
    const bool one = valid && count < 2;
    // Shown for a single preset only. loadButton gets its final state just below, because it also
    // stays available for the shown preset when several are selected.
    for (auto* c :
         std::initializer_list<juce::Component*>{&loadButton, &favouriteButton, &link, &typeChips, &styleChips, &notes})
        c->setVisible(one);
    loadButton.setVisible(valid);
    exportButton.setVisible(count > 1);
    moveButton.setVisible(count > 1);
    if (!valid) {
        // With no key noted, a later save cannot take the preset shown before for the current one.
        shownKey_ = {};
        layout();
        repaint();
        body.repaint();
        return;
    }

    const auto& e = library.entries[size_t(index)];
    shownKey_ = plugin::PresetLibrary::keyOf(e);
    const bool user = isUser();
    const bool favourite = library.isFavourite(index);
    favouriteButton.glyph = favourite ? kit::Glyph::HeartFilled : kit::Glyph::Heart;
    favouriteButton.tint = favourite ? theme().accent : juce::Colour();
    favouriteButton.repaint();
    link.label = e.folder.isNotEmpty() ? e.pack + "  /  " + e.folder : e.pack;
    link.dimmed = !user;
    link.repaint();
    exportButton.label = "Export (" + juce::String(count) + ")";
    exportButton.repaint();

    // On the user's own preset the rows offer every word the library lists, so that a click can
    // assign it. A factory preset shows just the words it has, read-only.
    if (user) {
        types = library.allTypes();
        styles = library.allStyles();
        // The false means that case counts, as it does in the == further down: a preset with type
        // "pad" gets a chip of its own beside "Pad", and that chip is the one lit.
        if (e.type.isNotEmpty())
            types.addIfNotAlreadyThere(e.type, false);
        for (const auto& word : e.tags)
            styles.addIfNotAlreadyThere(word, false);
    } else {
        types.clear();
        if (e.type.isNotEmpty())
            types.add(e.type);
        styles = e.tags;
    }
    std::vector<bool> typeOn, styleOn;
    for (const auto& word : types)
        typeOn.push_back(word == e.type);
    for (const auto& word : styles)
        styleOn.push_back(e.tags.contains(word));
    typeChips.readOnly = !user;
    styleChips.readOnly = !user;
    // Captures a plain `this`, as the chips are members and go together with the inspector. An
    // empty function takes adding away from factory presets.
    typeChips.onAdd = user ? std::function<void()>([this] { addWord(false); }) : nullptr;
    styleChips.onAdd = user ? std::function<void()>([this] { addWord(true); }) : nullptr;
    typeChips.setItems(itemsOf(types), typeOn);
    styleChips.setItems(itemsOf(styles), styleOn);

    notes.setReadOnly(!user);
    notes.setCaretVisible(user);
    // The false suppresses the change message; otherwise showing a preset would start the save
    // timer. savedNotes_ then holds the text against which flush() looks for unsaved typing.
    notes.setText(e.comment, false);
    savedNotes_ = e.comment;
    // Comes after the chips have their items, because the height of the chip rows moves everything
    // below them.
    layout();
    body.repaint();
}

void Inspector::layout()
{
    const int vw = viewport.getWidth(), vh = viewport.getHeight();
    // The lower limit keeps the widths positive before the viewport has a size: at 112 the text
    // column is 68 px wide.
    const int w = std::max(vw, 112);
    // The body is w - 12 wide, so a column of w - 44 leaves 16 px on either side.
    const int cw = w - 44;
    titleArea = {16, 16, cw, 34};
    subtitleArea = {16, 50, cw, 24};
    loadButton.setBounds(16, 86, 120, 38);
    favouriteButton.setBounds(148, 86, 38, 38);
    if (count >= 2) {
        exportButton.setBounds(16, 86, 140, 38);
        moveButton.setBounds(166, 86, 110, 38);
        loadButton.setBounds(16, 134, 140, 38);
        selectedArea = {16, 196, cw, vh - 216};
        body.setSize(w - 12, vh);
        return;
    }
    typeHeading = {16, 146, cw, 18};
    typeChips.setBounds(16, 174, cw, typeChips.heightFor(cw));
    // setBounds() calls resized() only if the size changed, yet new words can need new chip
    // positions within the same size.
    typeChips.resized();
    const int h1 = typeChips.getHeight();
    styleHeading = {16, 196 + h1, cw, 18};
    // At least one chip row high, which leaves room for "None" when there are no styles.
    styleChips.setBounds(16, 224 + h1, cw, std::max(styleChips.heightFor(cw), 26));
    styleChips.resized();
    // Offset of everything below the two chip rows. With a type row of 58 px and a style row of 26
    // it is 84, so the notes start at 432 and the body becomes 644 px high, or as high as the
    // viewport if that is more.
    const int s = h1 + styleChips.getHeight();
    packHeading = {16, 246 + s, cw, 18};
    link.setBounds(10, 272 + s, w - 38, 30);
    notesHeading = {16, 320 + s, cw, 18};
    notes.setBounds(16, 348 + s, cw, 120);
    detailsArea = {16, 488 + s, cw, 70};
    body.setSize(w - 12, std::max(560 + s, vh));
}

void Inspector::resized()
{
    // Before layout(), which reads the viewport's width and height.
    viewport.setBounds(4, 8, std::max(getWidth() - 8, 0), std::max(getHeight() - 16, 0));
    layout();
}

void Inspector::paint(juce::Graphics& g)
{
    panel(g, float(getWidth()), float(getHeight()));
}

void Inspector::paintBody(juce::Graphics& g)
{
    const auto& t = theme();
    const auto& library = browser.context().processor->library();
    const bool valid = index >= 0 && index < int(library.entries.size());
    if (!valid) {
        g.setColour(secondaryInk());
        g.setFont(uiFont(15.0f, false));
        g.drawFittedText("Pick a preset to read about it before you load it.",
                         {24, 0, std::max(body.getWidth() - 48, 0), 200}, juce::Justification::centred, 3, 0.0f);
        return;
    }
    const auto& e = library.entries[size_t(index)];
    const int cw = titleArea.getWidth();
    if (count >= 2) {
        text(g, juce::String(count) + " presets selected", titleArea, 22.0f, t.ink);
        text(g, "Showing " + e.name, subtitleArea, 14.0f, secondaryInk());
        g.setColour(t.ink);
        kit::heading(g, juce::Rectangle<int>(16, 196, cw, 18).toFloat(), "Selected", 12.0f);
        // Ends 20 px above the lower edge of the viewport: the list starts at 226 and takes the
        // height less 246.
        const juce::Rectangle<int> list(16, 226, cw, std::max(viewport.getHeight() - 246, 0));
        const auto picked = browser.selectedLibraryIndices();
        const int listed = namesListed(int(picked.size()), list.getHeight());
        // Names get three fifths of the width and packs the rest, so 250 px split into 150 and
        // 100.
        const int nameWidth = list.getWidth() * 3 / 5;
        int y = list.getY();
        for (int k = 0; k < listed; ++k) {
            // The last row is cut to what is left, so that no text runs below the list.
            const int rowHeight = std::min(list.getBottom() - y, 24);
            const auto& p = library.entries[size_t(picked[size_t(k)])];
            text(g, p.name, {list.getX(), y, nameWidth, rowHeight}, 14.5f, t.ink);
            text(g, p.pack, {list.getX() + nameWidth, y, list.getWidth() - nameWidth, rowHeight}, 14.5f, secondaryInk(),
                 true, juce::Justification::centredRight);
            y += rowHeight;
        }
        if (listed < int(picked.size()))
            text(g, "and " + juce::String(int(picked.size()) - listed) + " more",
                 {list.getX(), y, list.getWidth(), std::min(list.getBottom() - y, 24)}, 14.5f, secondaryInk(), false);
        return;
    }

    const bool user = isUser();
    text(g, e.name, titleArea, 23.0f, t.ink);
    const juce::String subtitle = e.author.isNotEmpty() ? "by " + e.author
        : user                                          ? juce::String("Click to sign it")
                                                        : juce::String();
    text(g, subtitle, subtitleArea, 15.0f, secondaryInk());
    g.setColour(t.ink);
    kit::heading(g, typeHeading.toFloat(), "Type", 12.0f);
    kit::heading(g, styleHeading.toFloat(), "Style", 12.0f);
    kit::heading(g, packHeading.toFloat(), "Pack", 12.0f);
    kit::heading(g, notesHeading.toFloat(), "Notes", 12.0f);
    // Drawn in the place the empty chip row would take.
    if (types.isEmpty())
        text(g, "None", typeChips.getBounds(), 14.0f, secondaryInk(), false);
    if (styles.isEmpty())
        text(g, "None", styleChips.getBounds(), 14.0f, secondaryInk(), false);

    struct Detail {
        juce::String label, value;
    };
    std::vector<Detail> details{{"Load", "Instant"}, {"Size", e.factory ? juce::String("Built in") : sizeText(e.size)}};
    if (user && e.fromFactory)
        details.push_back({"Origin", "Saved from a factory preset"});
    auto area = detailsArea;
    for (const auto& d : details) {
        // Rows are 24 px until the area runs out: three details in its 70 px get 24, 24 and 22.
        auto row = area.removeFromTop(std::min(area.getHeight(), 24));
        const int labelWidth = std::min(row.getWidth(), 90);
        text(g, d.label, row.removeFromLeft(labelWidth), 14.0f, secondaryInk(), false);
        text(g, d.value, row, 14.0f, t.ink);
    }
}

// Counts how many names fit in `height` while keeping a line for "and N more". For 5 presets in
// 100 px, three names take 72, the remaining 28 cannot hold both a name and the closing line, and
// the result is 3, followed by "and 2 more".
int Inspector::namesListed(int presets, int height)
{
    int listed = 0, remaining = height;
    while (listed < presets) {
        // Below 48 px two full lines no longer fit. A single remaining name is listed all the
        // same, since it needs no more room than the line "and 1 more" would.
        if (remaining <= 47 && presets - listed > 1)
            break;
        remaining -= std::min(remaining, 24);
        ++listed;
    }
    return listed;
}

void Inspector::clickBody(const juce::MouseEvent& e)
{
    // Names and authors can be edited on one preset of the user's own at a time, and a drag that
    // ends over the title does not count as a click. isUser() also guarantees that the entry read
    // below exists.
    if (!isUser() || count > 1 || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto at = e.getPosition();
    if (titleArea.contains(at)) {
        browser.showRowMenu(-4);
        return;
    }
    if (!subtitleArea.contains(at))
        return;
    const auto& entry = browser.context().processor->library().entries[size_t(index)];
    // Placed over the author line, 4 px taller above and below and at most 240 px wide.
    const juce::Rectangle<int> area(subtitleArea.getX(), subtitleArea.getY() - 4,
                                    std::min(subtitleArea.getWidth(), 240), subtitleArea.getHeight() + 8);
    InlineEntry::openOver(body, area, 30, entry.author,
                          [self = juce::Component::SafePointer<Inspector>(this)](juce::String typed) {
                              if (self == nullptr)
                                  return;
                              // An empty text is an edit too, so a separate flag tells it from no
                              // edit at all. saveMeta() uses the name once and clears the flag.
                              self->pendingAuthor = typed;
                              self->hasPendingAuthor = true;
                              self->saveMeta();
                          });
}

// Finds the preset whose values the controls hold, or -1 if it is gone. The current index is tried
// first; if the key there differs, the user's entries are searched. When a rescan puts a new
// preset in front and the shown one moves from 105 to 106, the save still goes to 106 and not to
// its neighbour.
int Inspector::editedIndex() const
{
    const auto& library = browser.context().processor->library();
    if (!isUser())
        return -1;
    if (plugin::PresetLibrary::keyOf(library.entries[size_t(index)]) == shownKey_)
        return index;
    for (int i = library.factoryCount; i < int(library.entries.size()); ++i)
        if (plugin::PresetLibrary::keyOf(library.entries[size_t(i)]) == shownKey_)
            return i;
    return -1;
}

void Inspector::saveMeta()
{
    const int target = editedIndex();
    // Without a match nothing is written, so the text on screen never ends up in another preset.
    if (target < 0)
        return;
    auto& library = browser.context().processor->library();
    auto& entry = library.entries[size_t(target)];
    // Each save carries all four values, read from the controls, even if only one changed. The
    // controls must therefore still show this preset in full when saveMeta() runs.
    MetaEdit edit;
    // The second test allows for a list of flags shorter than the list of words; a word without a
    // flag counts as off.
    for (size_t i = 0; i < typeChips.items.size(); ++i)
        if (i < typeChips.selected.size() && typeChips.selected[i])
            edit.type = typeChips.items[i];
    for (size_t i = 0; i < styleChips.items.size(); ++i)
        if (i < styleChips.selected.size() && styleChips.selected[i])
            edit.styles.add(styleChips.items[i]);
    edit.author = hasPendingAuthor ? pendingAuthor : entry.author;
    hasPendingAuthor = false;
    edit.description = notes.getText();
    savedNotes_ = edit.description;

    const juce::String error = writeMeta(entry, edit);
    if (error.isNotEmpty())
        if (auto* editor = browser.context().editor)
            editor->strip().showNote(error, 3.0);
    body.repaint();
    const auto& rows = browser.rows;
    const auto at = std::find(rows.begin(), rows.end(), target);
    // Only this preset's line in the table is redrawn; -1 stands for a preset the list does not
    // show.
    browser.table->repaintRow(at != rows.end() ? int(at - rows.begin()) : -1);
}

void Inspector::flush()
{
    // The field reports changes through the message queue: a keystroke may
    // not have started the timer yet.
    if (!isTimerRunning() && (!isUser() || notes.getText() == savedNotes_))
        return;
    // Stopped first, so that the waiting timer does not save the same edit a second time.
    stopTimer();
    saveMeta();
}

void Inspector::timerCallback()
{
    // A JUCE timer repeats until it is stopped, and one pause in typing should give one save.
    stopTimer();
    saveMeta();
}

void Inspector::textEditorTextChanged(juce::TextEditor&)
{
    // Each change starts the 400 ms anew, so the file is written once typing has paused and not at
    // every key.
    if (isUser())
        startTimer(400);
}

void Inspector::addWord(bool styleRow)
{
    auto& row = styleRow ? styleChips : typeChips;
    // The chip rectangles may not have been worked out yet, and the entry field needs the last one
    // to know where to open.
    if (row.rects.empty())
        row.resized();
    const auto chip = row.rects.empty() ? juce::Rectangle<float>() : row.rects.back();
    // Chip rectangles are relative to their row while the field opens in `body`: a row at (16,
    // 174) with a chip at (120, 32) puts it at (136, 206).
    const auto at = (row.getPosition().toFloat() + chip.getPosition()).roundToInt();
    InlineEntry::openOver(body, {at.x, at.y, 160, juce::roundToInt(chip.getHeight())}, 20, {},
                          [self = juce::Component::SafePointer<Inspector>(this), styleRow](juce::String typed) {
                              if (self == nullptr)
                                  return;
                              const juce::String word = typedWord(typed);
                              if (word.isEmpty())
                                  return;
                              // A word that already has a chip is just switched on; a new one also
                              // joins the list that decides whether "None" is drawn.
                              if (!chooseWord(styleRow ? self->styleChips : self->typeChips, word))
                                  (styleRow ? self->styles : self->types).add(word);
                              // The order matters: refreshContent() sets the chips again from the
                              // library entry and would drop the new word if it had not been
                              // saved.
                              self->saveMeta();
                              self->refreshContent();
                          });
}

void Inspector::wordMenu(bool styleRow, int i)
{
    auto& row = styleRow ? styleChips : typeChips;
    if (!isUser() || i < 0 || i >= int(row.items.size()))
        return;
    // Copied, because the position may belong to another word by the time a menu item is picked.
    const juce::String word = row.items[size_t(i)];
    auto& library = browser.context().processor->library();
    const int uses = wordUses(library, word, styleRow);
    juce::PopupMenu menu;
    menu.addItem("Rename...", [self = juce::Component::SafePointer<Inspector>(this), word, styleRow] {
        if (self == nullptr)
            return;
        auto& owner = self->browser;
        // Holds the browser and not the inspector, as it runs later, when the sheet is submitted.
        // The text it returns is the result for the sheet to handle.
        auto submit = [&owner, word, styleRow](juce::String typed) {
            juce::String result;
            // Saves a pending notes edit before the files change under it.
            owner.refreshAround([&] {
                if (typedWord(typed).isEmpty())
                    result = "A word needs letters";
                else
                    result = renameWord(owner.context().processor->library(), word, typed, styleRow);
            });
            return result;
        };
        owner.showSheet(std::make_unique<PromptSheet>(owner.context(), "Rename " + word,
                                                      styleRow ? "Style word" : "Type word", word, 20, "Rename",
                                                      std::move(submit)));
    });
    // Enabled only when wordUses() gives 0. It takes the chip and the list entry away and writes
    // no file, as there is no preset to change.
    menu.addItem("Remove", uses == 0, false, [self = juce::Component::SafePointer<Inspector>(this), word, styleRow] {
        if (self == nullptr)
            return;
        auto& chips = styleRow ? self->styleChips : self->typeChips;
        const auto at = std::find(chips.items.begin(), chips.items.end(), word);
        if (at == chips.items.end())
            return;
        // The position is worked out before erase(), which invalidates `at`; the word's flag has
        // to go as well, or the flags after it would belong to the wrong words.
        const auto k = size_t(at - chips.items.begin());
        chips.items.erase(at);
        if (k < chips.selected.size())
            chips.selected.erase(chips.selected.begin() + std::ptrdiff_t(k));
        (styleRow ? self->styles : self->types).removeString(word, false);
        chips.resized();
        chips.repaint();
    });
    showMenu(browser.context(), menu, row);
}

} // namespace vtl::ui::presetui
