// Whether an object paints only in grey, or only in CMYK.
#pragma once

struct IPPage;
struct IPVis;

// 1 when every colour the object paints with is grey (DeviceGray, CalGray,
// one-component ICCBased, Indexed over grey; Pattern and shading pass), else
// 0. For text and paths the fill when filled and the stroke when stroked; for
// images their colour space; other objects (and NULL) pass. The CMYK test is
// the same with DeviceCMYK, CalCMYK and four-component ICCBased.
int ipVisColoursAreGrey(IPPage* page, IPVis* vis);
int ipVisColoursAreCMYK(IPPage* page, IPVis* vis);
