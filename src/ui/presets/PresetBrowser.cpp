#include "ui/presets/PresetBrowser.h"

#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"

namespace vtl::ui::presetui {
namespace {

// Asks for a name and saves the current patch as a user preset under it.
class SaveSheet : public juce::Component {
public:
    explicit SaveSheet(UiContext& context) : context_(context)
    {
        setName("Save preset");
        setSize(620, 200);
        name_.setText(context.model != nullptr ? context.model->name() : juce::String(), false);
        name_.setFont(uiFont(17.0f, false));
        save_.onClick = [this] { save(); };
        cancel_.onClick = [this] { close(); };
        name_.onReturnKey = [this] { save(); };
        for (auto* c : std::initializer_list<juce::Component*>{&name_, &save_, &cancel_})
            addAndMakeVisible(c);
    }

    void resized() override
    {
        name_.setBounds(24, 64, getWidth() - 48, 36);
        cancel_.setBounds(getWidth() - 224, getHeight() - 56, 96, 32);
        save_.setBounds(getWidth() - 120, getHeight() - 56, 96, 32);
    }

    void paint(juce::Graphics& g) override
    {
        const auto& t = theme();
        g.fillAll(t.base);
        g.setColour(t.ink);
        g.setFont(uiFont(20.0f, true));
        g.drawText("Save preset", 24, 16, getWidth() - 48, 32, juce::Justification::centredLeft, true);
    }

private:
    void save()
    {
        const auto name = name_.getText().trim();
        if (name.isEmpty() || context_.processor == nullptr || context_.editor == nullptr)
            return;
        const auto error = context_.processor->savePreset(name);
        context_.editor->strip().showNote(error.isNotEmpty() ? error : "Saved " + name, 3.0);
        if (error.isEmpty())
            close();
    }
    void close()
    {
        if (auto* browser = presetBrowserOf(context_))
            browser->showSheet(nullptr);
    }

    UiContext context_;
    juce::TextEditor name_;
    juce::TextButton save_{"Save"};
    juce::TextButton cancel_{"Cancel"};
};

} // namespace

PresetBrowser::PresetBrowser(UiContext& context) : context_(context)
{
    setName("Preset browser");
}

PresetBrowser::~PresetBrowser() = default;

void PresetBrowser::showSheet(std::unique_ptr<juce::Component> sheet)
{
    sheet_ = std::move(sheet);
    if (sheet_ == nullptr)
        return;
    auto* holder = getParentComponent();
    auto* canvas = holder != nullptr ? holder->getParentComponent() : nullptr;
    if (canvas != nullptr) {
        canvas->addAndMakeVisible(*sheet_);
        sheet_->setBounds(sheet_->getBounds().withCentre({700, 76 + 1034 / 2}));
    } else {
        addAndMakeVisible(*sheet_);
        sheet_->setCentrePosition(getLocalBounds().getCentre());
    }
    sheet_->toFront(true);
}

DeletedSheet::DeletedSheet(UiContext& context)
{
    setName("Recently deleted");
    setSize(620, 560);
    if (context.processor != nullptr)
        for (const auto& d : context.processor->library().recentlyDeleted())
            names_.add(d.name);
}

void DeletedSheet::paint(juce::Graphics& g)
{
    const auto& t = theme();
    g.fillAll(t.base);
    g.setColour(t.ink);
    g.setFont(uiFont(20.0f, true));
    g.drawText(getName(), 24, 16, getWidth() - 48, 32, juce::Justification::centredLeft, true);
    g.setFont(uiFont(15.0f, false));
    int y = 64;
    for (const auto& name : names_) {
        if (y + 26 > getHeight())
            break;
        g.drawText(name, 24, y, getWidth() - 48, 26, juce::Justification::centredLeft, true);
        y += 26;
    }
}

void showPresetSaveSheet(UiContext& context)
{
    auto* browser = presetBrowserOf(context);
    if (browser == nullptr)
        return;
    browser->showSheet(std::make_unique<SaveSheet>(context));
}

} // namespace vtl::ui::presetui

namespace vtl::ui {

presetui::PresetBrowser* presetBrowserOf(UiContext& context)
{
    if (context.editor == nullptr)
        return nullptr;
    return dynamic_cast<presetui::PresetBrowser*>(context.editor->overlayContent(plugin::kOverlayPresets));
}

} // namespace vtl::ui
