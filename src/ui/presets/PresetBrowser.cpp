/*
 * Builds the preset browser overlay, lays it out, paints it, and handles random loading, file
 * drops and the modal sheet. The search field and the favourites button each change a filter and
 * call refresh, which rebuilds `rows`; the count line, the empty message and the random pick all
 * read that list. Showing the watched parent runs opened, while hiding it, hiding the browser or
 * destroying the browser flushes the inspector's pending edit. Rows and library indices are
 * different numbers: `rows` maps a row to an index and rowOf goes the other way.
 */
#include "ui/presets/PresetBrowser.h"

#include "core/Rng.h"
#include "flow/DiceSettings.h"
#include "plugin/AppSettings.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/presets/PresetRows.h"

#include <algorithm>

namespace vtl::ui::presetui {
void ModelWatch::presetChanged()
{
    browser_.table->repaint();
}

PresetBrowser::PresetBrowser(UiContext& context)
    : kit::OverlayFrame(context, "Presets"),
      randomButton(kit::Glyph::Dice, {}, "Random preset: loads a random preset from the list on screen"),
      favouritesButton(kit::Glyph::Heart, {}, "Favourites only: shows only the presets you hearted")
{
    setName("Preset browser");
    searchBox.restyle();
    table = std::make_unique<Table>(*this);
    headerLook = std::make_unique<HeaderLook>();
    rail = std::make_unique<Rail>(*this);
    inspector = std::make_unique<Inspector>(*this);
    for (auto* c : std::initializer_list<juce::Component*>{&searchBox, &randomButton, &favouritesButton, table.get(),
                                                           rail.get(), inspector.get()})
        addAndMakeVisible(c);
    randomButton.glyphSize = 24.0f;
    favouritesButton.glyphSize = 20.0f;

    auto& header = table->getHeader();
    header.setLookAndFeel(headerLook.get());
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
        | juce::TableHeaderComponent::appearsOnColumnMenu | juce::TableHeaderComponent::sortable;
    header.addColumn("Name", kColumnName, 230, 120, 600, flags | juce::TableHeaderComponent::resizable);
    header.addColumn("Author", kColumnAuthor, 130, 80, 300, flags | juce::TableHeaderComponent::resizable);
    header.addColumn("Type", kColumnType, 110, 70, 260, flags | juce::TableHeaderComponent::resizable);
    header.addColumn("Style", kColumnStyle, 150, 80, 400, flags | juce::TableHeaderComponent::resizable);
    // Not resizable and with equal minimum and maximum, so this column stays 44 pixels wide while
    // stretch-to-fit shares the remaining width among the others.
    header.addColumn("", kColumnHeart, 44, 44, 44, flags);
    header.setStretchToFitActive(true);
    header.setSortColumnId(kColumnName, true);
    table->setHeaderHeight(Table::kRowHeight);
    table->setRowHeight(Table::kRowHeight);
    table->setMultipleSelectionEnabled(true);
    table->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table->setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    table->getViewport()->setScrollBarThickness(8);
    table->setWantsKeyboardFocus(true);

    searchBox.onChange = [this](const juce::String& text) {
        query = text;
        // The handler may receive text the field does not show yet; the field is then brought in
        // line. Passing false sends no change message, so this does not call the handler again.
        if (searchBox.editor.getText() != query)
            searchBox.editor.setText(query, false);
        refresh(true);
    };
    searchBox.onEscape = [this] { closeOverlay(); };
    searchBox.onReturn = [this] { searchReturned(); };
    randomButton.onClick = [this] { loadRandom(); };
    favouritesButton.onClick = [this] {
        favouritesOnly = !favouritesOnly;
        refresh(true);
    };

    launchChooser = [this](const ChooserRequest& request, ChooserDone done) {
        // Held in a member because launchAsync returns at once and the chooser must live until its
        // callback has run.
        chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns);
        chooser->launchAsync(request.flags,
                             [done = std::move(done)](const juce::FileChooser& c) { done(c.getResults()); });
    };

    modelWatch = std::make_unique<ModelWatch>(*this);
    ctx.model->addListener(modelWatch.get());
    // The first fill comes last, once the table, rail and inspector it works with exist.
    refresh(false);
}

PresetBrowser::~PresetBrowser()
{
    // An edit still waiting for its timer is the user's work: keep it.
    flushPendingEdit();
    ctx.model->removeListener(modelWatch.get());
    if (auto* parent = watchedParent.get())
        parent->removeComponentListener(this);
    // The sheet may be a child of the editor canvas rather than of this component, so it is
    // detached from whichever parent it has.
    if (sheet_ != nullptr)
        if (auto* holder = sheet_->getParentComponent())
            holder->removeChildComponent(sheet_.get());
    sheet_.reset();
    // `headerLook` is declared after `table` and so is destroyed before it; the header must let go
    // of it first.
    table->getHeader().setLookAndFeel(nullptr);
}

void PresetBrowser::flushPendingEdit()
{
    if (inspector != nullptr)
        inspector->flush();
}

void PresetBrowser::retargetInspector(int index, int count)
{
    if (inspector == nullptr)
        return;
    // Must come before `index` changes, so that the edit is saved while the inspector still points
    // at the preset it was typed for.
    inspector->flush();
    inspector->index = index;
    inspector->count = count;
    inspector->refreshContent();
}

void PresetBrowser::closeOverlay()
{
    if (ctx.editor != nullptr)
        ctx.editor->showOverlay(plugin::kOverlayNone);
}

void PresetBrowser::searchReturned()
{
    if (rows.empty())
        return;
    table->grabKeyboardFocus();
    // A focused preset that is still listed keeps its place; otherwise Return moves on to the
    // first result. With an empty list the keyboard stays in the search field.
    if (rowOf(focusIndex) < 0)
        selectRow(0);
}

void PresetBrowser::loadRandom()
{
    if (rows.empty())
        return;
    // The draw works in rows, not library indices, so the loaded program is converted first; it
    // has no row when the filters hide it.
    const int current = rowOf(ctx.processor->currentProgram.load());
    // The cast to 32 bits keeps a negative seed from sign-extending, and the low bit makes the
    // seed odd and never zero: 6 and 7 both give 7, and -2 gives 4294967295.
    Rng rng(uint64_t(uint32_t(nextSeed()) | 1u));
    const int row = flow::randomPresetIndex(int(rows.size()), current, rng);
    if (row < 0)
        return;
    const int index = rows[size_t(row)];
    setStepRows(rows);
    // Remembered only when it loaded: the next start looks for this name.
    if (ctx.processor->loadPreset(index))
        rememberLastPreset(index);
    selectRow(row);
    table->repaint();
}

int PresetBrowser::threadRandom()
{
    thread_local juce::Random random;
    return random.nextInt();
}

void PresetBrowser::opened()
{
    plugin::AppSettings::get().reload();
    searchBox.restyle();
    inspector->restyle();
    refresh(true);
    const int row = rowOf(currentPreset());
    // With two or more rows selected the selection kept by refresh stands; otherwise the loaded
    // preset is selected, if it is listed.
    if (row >= 0 && table->getNumSelectedRows() <= 1)
        selectRow(row);
}

void PresetBrowser::resized()
{
    kit::OverlayFrame::resized();
    const int w = getWidth(), h = getHeight();
    searchBox.setBounds(170, 14, 420, 40);
    countArea = {606, 14, 160, 40};
    favouritesButton.setBounds(w - 164, 14, 40, 40);
    randomButton.setBounds(w - 116, 14, 40, 40);
    rail->setBounds(24, 72, 272, std::max(0, h - 88));
    inspector->setBounds(w - 384, 72, 360, std::max(0, h - 88));
    // Not clamped, unlike the table, so paint has to guard against negative sizes. For a width of
    // 1400 the panel spans 312 to 1000 and the inspector starts at 1016, a gap of 16. The table
    // sits inside the panel, 6 pixels in at the sides and 8 at top and bottom.
    listArea = {312, 72, w - 712, h - 88};
    table->setBounds(318, 80, std::max(0, w - 724), std::max(0, h - 104));
}

void PresetBrowser::paint(juce::Graphics& g)
{
    kit::OverlayFrame::paint(g);
    const auto& t = theme();
    const auto area = listArea.toFloat();
    const float w = std::max(0.0f, area.getWidth() - 1.0f), h = std::max(0.0f, area.getHeight() - 1.0f);
    g.setColour(t.shade);
    g.fillRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, w, h, 14.0f);
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2e)));
    g.drawRoundedRectangle(area.getX() + 1.0f, area.getY() + 1.0f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f),
                           14.0f, 1.0f);

    const auto secondary = t.ink.withAlpha(juce::uint8(0x8c));
    g.setColour(secondary);
    g.setFont(uiFont(15.0f, false));
    g.drawText(countText(), countArea, juce::Justification::centredLeft, false);
    if (!rows.empty())
        return;
    g.setFont(uiFont(16.0f, false));
    g.drawFittedText(emptyText(),
                     {listArea.getX() + 40, listArea.getY() + 100, std::max(0, listArea.getWidth() - 80), 60},
                     juce::Justification::centred, 2);
}

juce::String PresetBrowser::countText() const
{
    return juce::String(rows.size()) + (rows.size() == 1 ? " preset" : " presets");
}

juce::String PresetBrowser::emptyText() const
{
    // The search text wins over the favourites filter: with both active, the message names the
    // query.
    if (query.isNotEmpty())
        return "No preset matches \"" + query + "\"";
    if (favouritesOnly)
        return "No favourites here yet. Heart a preset to keep it close.";
    return "Nothing here yet";
}

void PresetBrowser::paintOverChildren(juce::Graphics& g)
{
    if (!dropHover)
        return;
    const auto& t = theme();
    const juce::Rectangle<float> r(8.0f, 8.0f, float(std::max(0, getWidth() - 16)),
                                   float(std::max(0, getHeight() - 16)));
    g.setColour(t.accentWash.withAlpha(juce::uint8(0x59)));
    g.fillRoundedRectangle(r, 16.0f);
    g.setColour(t.accent);
    g.drawRoundedRectangle(r, 16.0f, 2.0f);
    g.setColour(t.accentStrong);
    g.setFont(uiFont(22.0f, false));
    g.drawText("Drop to import", r, juce::Justification::centred, false);
}

bool PresetBrowser::keyPressed(const juce::KeyPress& key)
{
    // Key presses that the focused child leaves unused bubble up to here, so the list can be
    // driven from elsewhere in the overlay.
    return table->keyPressed(key);
}

void PresetBrowser::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    // This is also called when a higher ancestor changes; the listener moves only when the direct
    // parent is a different one.
    if (parent == watchedParent.get())
        return;
    if (auto* old = watchedParent.get())
        old->removeComponentListener(this);
    watchedParent = parent;
    if (parent != nullptr)
        parent->addComponentListener(this);
}

void PresetBrowser::componentVisibilityChanged(juce::Component& c)
{
    // The parent is watched because hiding or showing it does not trigger this component's own
    // visibilityChanged.
    if (&c != watchedParent.get())
        return;
    if (c.isVisible())
        opened();
    else
        flushPendingEdit();
}

void PresetBrowser::visibilityChanged()
{
    if (!isVisible())
        flushPendingEdit();
}

bool PresetBrowser::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& path : files) {
        const juce::File file(path);
        // One suitable path is enough to accept a mixed drag, and a folder counts whatever it
        // contains. The whole list then goes to importFiles.
        if (file.isDirectory() || file.hasFileExtension(".vantile;.vantilepack;.zip"))
            return true;
    }
    return false;
}

void PresetBrowser::fileDragEnter(const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void PresetBrowser::fileDragExit(const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void PresetBrowser::filesDropped(const juce::StringArray& files, int, int)
{
    // Cleared here as well as in fileDragExit, so the drop frame goes away however the drag ends.
    dropHover = false;
    repaint();
    importFiles(files);
}

void PresetBrowser::showSheet(std::unique_ptr<Sheet> sheet)
{
    if (sheet_ != nullptr) {
        if (auto* parent = sheet_->getParentComponent())
            parent->removeChildComponent(sheet_.get());
        sheet_.reset();
    }
    sheet_ = std::move(sheet);
    // A null sheet just closes the current one.
    if (sheet_ == nullptr)
        return;
    auto* holder = getParentComponent();
    // The canvas is taken to be two levels up, the parent of the browser's own parent.
    auto* canvas = holder != nullptr ? holder->getParentComponent() : nullptr;
    if (canvas != nullptr) {
        canvas->addAndMakeVisible(*sheet_);
        sheet_->setBounds(0, 76, 1400, 1034);
    } else {
        addAndMakeVisible(*sheet_);
        sheet_->setBounds(getLocalBounds());
    }
    sheet_->toFront(true);
    sheet_->onClose = [self = juce::Component::SafePointer<PresetBrowser>(this),
                       closed = juce::Component::SafePointer<Sheet>(sheet_.get())] {
        if (self == nullptr)
            return;
        // The sheet calls onClose from its own code, so destroying it here would also destroy the
        // function being run. By the time the message arrives the browser may be gone or another
        // sheet shown; the checks then leave the newer sheet alone.
        juce::MessageManager::callAsync([self, closed] {
            if (self == nullptr || closed == nullptr || self->sheet_.get() != closed.getComponent())
                return;
            if (auto* parent = self->sheet_->getParentComponent())
                parent->removeChildComponent(self->sheet_.get());
            self->sheet_.reset();
        });
    };
}

} // namespace vtl::ui::presetui

namespace vtl::ui {

presetui::PresetBrowser* presetBrowserOf(UiContext& context)
{
    if (context.editor == nullptr)
        return nullptr;
    // Gives null as well when the overlay slot is empty or holds some other component.
    return dynamic_cast<presetui::PresetBrowser*>(context.editor->overlayContent(plugin::kOverlayPresets));
}

} // namespace vtl::ui
