#pragma once

// The data rate, in kbit/s, of cells measured with a bit window (a data bit
// is two cells); near one of the rates disks are written at (250, 300, 500,
// 1000), that rate, since a window measured from the flux is a little off.
unsigned dataRateOfWindow(float bitWindow);
