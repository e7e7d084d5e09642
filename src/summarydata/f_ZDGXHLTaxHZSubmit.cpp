// The summary-data manager's submission workers (f_ZDGXHLTaxHZSubmit.h) are
// defined in their own units: the network declaration in
// f_ZDGXHLTaxHZNet.cpp, the feedback in f_ZDGXHLTaxHZFeedback.cpp.
#include "f_ZDGXHLTaxHZSubmit.h"
