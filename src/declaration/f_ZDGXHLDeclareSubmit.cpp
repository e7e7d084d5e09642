// The declaration manager's submission workers (f_ZDGXHLDeclareSubmit.h) are
// defined in their own units: the network declaration in
// f_ZDGXHLDeclareNet.cpp, amendment and invalidation in
// f_ZDGXHLDeclareInvalid.cpp, the feedback in f_ZDGXHLDeclareFeedback.cpp.
#include "f_ZDGXHLDeclareSubmit.h"
