#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Tape kind's description: machines "Studio", "Cassette" (eight tape
// stocks each), "Reel", "Porta" and "Wire"; pills "Delay" and "Sync", menus
// "Character" and "Heads". Built once on first use.
const KindDesc& TapeDesc();
// Reel renames knobs 1..3 (Sculpt, Drive, Timbre); Reel, Porta and Wire
// have no pill or menu names and no back side; null for other types.
const KindVariant* TapeVariant(int type);
// A new, unprepared Tape. Message thread.
std::unique_ptr<Effect> makeTape();

} // namespace vtl::fx
