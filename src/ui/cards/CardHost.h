#pragma once

#include "ui/UiContext.h"
#include "ui/cards/CardContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace vtl::ui {

// Opens, frames and closes the cards of one editor by kind, index and
// sub-index. Reached through of(); an editor without a host gets the null
// host, on which every call is harmless.
class CardHost {
public:
    virtual ~CardHost() = default;
    virtual void open(CardKind kind, int index, int subIndex) = 0;
    virtual void close(CardKind kind, int index, int subIndex) = 0;
    virtual bool isOpen(CardKind kind, int index, int subIndex) const = 0;
    virtual void closeAll() = 0;
    virtual void popOut(CardKind kind, int index, int subIndex) = 0;
    virtual void dock(CardKind kind, int index, int subIndex) = 0;
    virtual bool isPoppedOut(CardKind kind, int index, int subIndex) const = 0;
    virtual juce::Component* cardComponent(CardKind kind, int index, int subIndex) const = 0;

    // The host registered for the context's editor, else the null host.
    static CardHost& of(UiContext& context);
};

// The host of an editor that has none: does nothing, finds nothing.
class NullHost : public CardHost {
public:
    void open(CardKind, int, int) override {}
    void close(CardKind, int, int) override {}
    bool isOpen(CardKind, int, int) const override { return false; }
    void closeAll() override {}
    void popOut(CardKind, int, int) override {}
    void dock(CardKind, int, int) override {}
    bool isPoppedOut(CardKind, int, int) const override { return false; }
    juce::Component* cardComponent(CardKind, int, int) const override { return nullptr; }

    // The one instance of the process.
    static NullHost& instance();
};

// The card host of each editor, at most one per editor (message thread only).
std::map<const plugin::VantileEditor*, std::unique_ptr<CardHost>>& hosts();

} // namespace vtl::ui
