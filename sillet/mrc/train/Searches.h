// The delay searches, eye centring, reference voltage and margining steps
// the training sequence calls. Until they are built each is a named entry
// that says so and succeeds; CommandClkTraining already initialises every
// rank at the clock delay it finds.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

MrcStatus CommandClkTraining(Host& host);
MrcStatus CoarseDelayTraining(Host& host);
MrcStatus WriteLevelFixup(Host& host);
MrcStatus WriteToWriteCheck(Host& host);
// The adjusters return their failing lanes (0: none).
u32 RxDqsAdjuster(Host& host);
u32 TxDqAdjuster(Host& host);
MrcStatus TrainReadVref(Host& host);
MrcStatus TrainWriteVref(Host& host);
MrcStatus RankMargining(Host& host, u8 burstLength);
MrcStatus TuneCmd2Data(Host& host);
MrcStatus DDRPadScanMisc(Host& host);

}  // namespace sillet
