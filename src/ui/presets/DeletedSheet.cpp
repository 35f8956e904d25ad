/*
 * Shows recently deleted presets and packs and moves a chosen one back on disk. rebuild() reads
 * the library's records into three parallel lists, the drawn rows, their buttons and the stored
 * paths, so position k means the same record in each. A click goes through the message queue to
 * restore(), which finds the record again by its path and hands it to restoreDeleted() for the
 * checks, the move and the index. The sheet is then rebuilt, which destroys the button that was
 * clicked.
 */
#include "ui/presets/DeletedSheet.h"

#include "plugin/SafeFiles.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/presets/PresetBrowser.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

using plugin::PresetLibrary;

// An absolute path juce::File takes as it stands ("~" would mean home).
bool plainAbsolute(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) && !path.startsWithChar('~');
}

} // namespace

juce::String ageText(int64_t nowMs, int64_t timeMs)
{
    // Integer division drops the remainder, so 7300 s reads "2 h ago". A time later than `nowMs`
    // gives a negative age and falls into "just now".
    const int64_t a = (nowMs - timeMs) / 1000;
    if (a < 60)
        return "just now";
    if (a < 3600)
        return juce::String(a / 60) + " min ago";
    if (a < 86400)
        return juce::String(a / 3600) + " h ago";
    // From 86400 to 172799 s the division can only give 1, hence the singular; 200000 s goes on to
    // the next case as "2 days ago".
    if (a < 172800)
        return juce::String(a / 86400) + " day ago";
    if (a < 604800)
        return juce::String(a / 86400) + " days ago";
    return juce::Time(timeMs).formatted("%Y-%m-%d");
}

juce::String restoreDeleted(PresetLibrary& library, const PresetLibrary::Deleted& record)
{
    const juce::String failed = "Could not restore " + record.name;
    // Both texts come from the record and are tested before a juce::File is made of them, because
    // a relative path has no fixed place to stand for.
    if (!plainAbsolute(record.stored) || !plainAbsolute(record.original))
        return failed;
    const bool pack = record.kind == "pack";
    const juce::File trash = PresetLibrary::trashFolder();
    const juce::File stored(record.stored);
    const juce::File holder = stored.getParentDirectory();
    const juce::File former(record.original);
    // The holder is the item's own folder in the area (it goes once the item
    // is out); the item itself no link, so that nothing from outside moves in.
    if (holder == trash || holder.getParentDirectory() != trash || !plugin::liesWithin(holder, trash)
        || !plugin::liesWithin(stored, holder) || stored.isSymbolicLink()
        || !(pack ? stored.isDirectory() : plugin::isRegularFile(stored))
        || !plugin::liesWithin(former, PresetLibrary::userFolder(library.fx)))
        return failed;

    const juce::File target = PresetLibrary::besideFree(former, !pack);
    // Evaluated left to right up to the first failure. The exists() test comes first because
    // moveFileTo would replace a file already there, and a failure here returns before the index
    // is touched, so the record stays for another try.
    if (target.exists() || !target.getParentDirectory().createDirectory().wasOk() || !stored.moveFileTo(target))
        return failed;

    // A preset that had to take another name gets that name written into it as well; one that
    // returns to its former path keeps its contents unchanged.
    if (!pack && target != former)
        PresetLibrary::setMetaName(target, target.getFileNameWithoutExtension());
    // Anything else a damaged index put beside the item stays where it is.
    if (holder.findChildFiles(juce::File::findFilesAndDirectories, false, "*").isEmpty())
        holder.deleteFile();
    // Starts as an empty array and not as a void var, so that dropping the last record still
    // writes an array.
    juce::var kept = juce::Array<juce::var>();
    // Records are matched by stored path, not by name: two deleted presets called "Pad" have
    // separate records and only the restored one goes. The loop dereferences getArray(), so it
    // relies on readIndex() giving an array.
    const juce::var records = PresetLibrary::readIndex();
    for (const juce::var& r : *records.getArray())
        if (r["stored"].toString() != record.stored)
            kept.append(r);
    PresetLibrary::writeIndex(kept);
    if (!pack)
        library.lastWritten = target.getFullPathName();
    library.rescan();
    return {};
}

DeletedSheet::DeletedSheet(UiContext& context) : Sheet(context, "Recently deleted", 620, 560)
{
    setName("Recently deleted");
    rebuild();
}

void DeletedSheet::rebuild()
{
    rows.clear();
    restoreButtons.clear();
    storedPaths_.clear();
    const std::vector<PresetLibrary::Deleted> records =
        ctx.processor != nullptr ? ctx.processor->library().recentlyDeleted() : std::vector<PresetLibrary::Deleted>();
    const int64_t now = juce::Time::currentTimeMillis();
    for (const auto& d : records) {
        if (int(rows.size()) >= kMaxRows)
            break;
        // Pushed before the button is made, so that rows.size() - 1 in the click handler is this
        // row's own position.
        rows.push_back({d.name, d.kind == "pack" ? "Pack" : "Preset", ageText(now, d.time)});
        storedPaths_.add(d.stored);
        auto button = std::make_unique<kit::Button>(kit::Glyph::Restore, "Restore", juce::String());
        button->framed = true;
        button->fontSize = 14.0f;
        button->glyphSize = 14.0f;
        // From the queue: the restore rebuilds the buttons, this one among them.
        button->onClick = [self = juce::Component::SafePointer<DeletedSheet>(this), k = int(rows.size()) - 1] {
            juce::MessageManager::callAsync([self, k] {
                if (self != nullptr)
                    self->restore(k);
            });
        };
        addAndMakeVisible(*button);
        restoreButtons.push_back(std::move(button));
    }
    const int n = int(rows.size());
    // Each row takes 52 px on top of 128 px for the rest of the card: 3 rows ask for 284. From 14
    // rows on the list part is held at 692, which gives 820.
    requestedHeight = n < 2 ? 200 : std::min(52 * n, 692) + 128;
    // Called by hand because JUCE calls it only when the size changes, and the new buttons need
    // bounds even if the card keeps its height.
    resized();
    repaint();
}

void DeletedSheet::restore(int k)
{
    // The click arrives late through the queue, so the list may be shorter by now than when the
    // button was made.
    if (k < 0 || k >= storedPaths_.size() || ctx.processor == nullptr)
        return;
    auto& library = ctx.processor->library();
    // The record this row showed, by its stored path: the list may have
    // gained newer records since.
    juce::String result = "Nothing to restore";
    // Without a match, for instance when the item has already been restored elsewhere, the note
    // stays "Nothing to restore". An empty answer from restoreDeleted() means success.
    for (const auto& d : library.recentlyDeleted())
        if (d.stored == storedPaths_[k]) {
            result = restoreDeleted(library, d);
            if (result.isEmpty())
                result = "Put " + d.name + " back";
            break;
        }
    if (ctx.editor != nullptr)
        ctx.editor->strip().showNote(result, 3.0);
    if (auto* browser = presetBrowserOf(ctx))
        browser->refresh(false);
    rebuild();
}

void DeletedSheet::layout(juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    for (size_t k = 0; k < restoreButtons.size(); ++k) {
        auto& b = *restoreButtons[k];
        // The same 52 px step as the rows in paint(), so button k stays beside row k; change both
        // together.
        const int step = 52 * int(k);
        b.setBounds(x + w - 130, y + 45 + step, 130, 34);
        b.setVisible(y + 75 + step <= y + h);
    }
}

void DeletedSheet::paint(juce::Graphics& g)
{
    Sheet::paint(g);
    const auto& t = theme();
    const auto secondary = t.ink.withAlpha(juce::uint8(0x8c));
    const auto c = content();
    const int cx = c.getX(), cy = c.getY(), cw = c.getWidth(), cb = c.getBottom();
    if (rows.empty()) {
        g.setColour(secondary);
        g.setFont(uiFont(16.0f, false));
        g.drawText("Nothing deleted. Presets and packs you delete wait here.", cx, cy, cw, 60,
                   juce::Justification::centredLeft, true);
        return;
    }
    g.setColour(secondary);
    g.setFont(uiFont(14.0f, false));
    g.drawText("Newest first. Restore puts it back where it was, beside anything of the same name.", cx, cy, cw, 24,
               juce::Justification::centredLeft, true);
    // Leaves the 130 px of the button and a 20 px gap free on the right.
    const int textWidth = std::max(cw - 150, 0);
    for (size_t k = 0; k < rows.size(); ++k) {
        const int top = cy + 36 + 52 * int(k);
        // A row is drawn only if its 48 px of text fit above the bottom edge; the rows after it
        // would lie lower still.
        if (top + 48 > cb)
            break;
        g.setColour(t.ink);
        g.setFont(uiFont(16.0f, false));
        g.drawText(rows[k].name, cx, top, textWidth, 28, juce::Justification::bottomLeft, true);
        g.setColour(secondary);
        g.setFont(uiFont(13.5f, false));
        g.drawText(rows[k].kind + juce::String::fromUTF8("  \xc2\xb7  deleted ") + rows[k].when, cx, top + 28,
                   textWidth, 24, juce::Justification::topLeft, true);
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2e)));
        g.fillRect(cx, top + 51, cw, 1);
    }
}

} // namespace vtl::ui::presetui
