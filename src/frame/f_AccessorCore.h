// The mechanism behind the host service accessors: fetch a service from the
// host factory on first use, create it when the host has none, keep it in a
// weak module-global cache that the host may clear.
#pragma once

#include "f_Base.h"
#include "f_Errors.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"

namespace zdgxhl {

// Every cache variable is remembered so that unloading can clear them all.
void RememberAccessorCache(IInterface** cache);
void ClearAccessorCaches();

// Steps 1 to 6 of an accessor; failures propagate.
IInterface* AccessServiceRaw(IInterface*& cache, const GUID& iid, const char16_t* failMessage);

template <class I>
IntfPtr<I> AccessService(IInterface*& cache, const char16_t* failMessage) {
  return IntfPtr<I>(static_cast<I*>(AccessServiceRaw(cache, I::IID, failMessage)));
}

// The catching form: a failure is logged as tag + message and gives nil.
template <class I>
IntfPtr<I> AccessServiceCaught(IInterface*& cache, const char16_t* failMessage, const char16_t* tag) {
  try {
    return AccessService<I>(cache, failMessage);
  } catch (...) {
    LogError(WideString(tag) + FailureMessage(std::current_exception()));
    return nullptr;
  }
}

}  // namespace zdgxhl
