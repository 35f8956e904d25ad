#pragma once

#include "core/Counts.h"

#include <array>
#include <cstddef>
#include <optional>

namespace vtl::flow {

// The flow modules, numbered in their registration order: the one list of
// them. The patch graph (graph::NodeKind) and the editor (ui::CardKind) number
// the same modules otherwise, since their numbers are stored; each derives
// its conversions from one table in this order (graph::flowNode,
// ui::cardKindOf and their inverses).
enum class Card : int { Arp = 0, Shaper = 1, Glitch = 2, Robin = 3 };

inline constexpr std::array<Card, kNumFlowCards> kCards = {Card::Arp, Card::Shaper, Card::Glitch, Card::Robin};

// Position of a card in kCards; a value outside Arp..Glitch is the Robin.
constexpr size_t cardIndex(Card card)
{
    const int c = int(card);
    return c >= 0 && c < kNumFlowCards - 1 ? size_t(c) : size_t(kNumFlowCards - 1);
}

// A conversion table in kCards order maps every card to a distinct value.
template <class T>
constexpr bool isCardTable(const std::array<T, kNumFlowCards>& table)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (cardIndex(kCards[i]) != i)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j] == table[i])
                return false;
    }
    return true;
}

// The card a table maps to `value`; none when no card does.
template <class T>
constexpr std::optional<Card> cardOf(const std::array<T, kNumFlowCards>& table, T value)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == value)
            return kCards[i];
    return std::nullopt;
}

} // namespace vtl::flow
