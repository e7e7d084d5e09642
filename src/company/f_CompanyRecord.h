// What the company record and the supplementary company record share: the
// company's registration fields with their accessors. Each record class
// keeps its own property table and its own further fields; rows reach them
// through CopyRow (f_RowCopy.h).
#pragma once

#include "f_BusinessObject.h"

namespace zdgxhl {

// The registration fields (F<Property>) and their accessors, for a record
// interface I that declares them.
template <class I>
class TCompanyRegistrationFields : public TBusinessObjectImpl<I> {
 public:
  // Both ids are set to 0 here because a plain integer member without an initializer would hold an
  // undefined value in a newly made record.
  std::int32_t FKJYWRID = 0;
  std::int32_t FQYID = 0;
  // The texts start empty through WideString's own constructor. FillFromCompanyRow depends on
  // telling empty from filled: an empty HYMC makes it look the name up from HYDM.
  WideString FNSRSBH, FQYMC, FZGSWJG, FZGSWJGMC, FDJXH, FLXDZ, FLXDH, FYZBM, FDZXX, FCWFZR, FFRDB, FHYDM, FHYMC,
      FJJLX, FJJLXMC, FBSRXM, FXSJGDM, FDWLSGXDM, FZGSWSKFJDM, FSSGLYDM;

  std::int32_t STDCALL GetKJYWRID() override { return FKJYWRID; }
  std::int32_t STDCALL GetQYID() override { return FQYID; }
  WideString STDCALL GetNSRSBH() override { return FNSRSBH; }
  WideString STDCALL GetQYMC() override { return FQYMC; }
  WideString STDCALL GetZGSWJG() override { return FZGSWJG; }
  // Gives the stored name as it is. The export and the print replace it through AuthorityName when
  // the company's GetSFHGT is true.
  WideString STDCALL GetZGSWJGMC() override { return FZGSWJGMC; }
  WideString STDCALL GetDJXH() override { return FDJXH; }
  WideString STDCALL GetLXDZ() override { return FLXDZ; }
  WideString STDCALL GetLXDH() override { return FLXDH; }
  WideString STDCALL GetYZBM() override { return FYZBM; }
  WideString STDCALL GetDZXX() override { return FDZXX; }
  WideString STDCALL GetCWFZR() override { return FCWFZR; }
  WideString STDCALL GetFRDB() override { return FFRDB; }
  WideString STDCALL GetHYDM() override { return FHYDM; }
  WideString STDCALL GetHYMC() override { return FHYMC; }
  WideString STDCALL GetJJLX() override { return FJJLX; }
  WideString STDCALL GetJJLXMC() override { return FJJLXMC; }
  WideString STDCALL GetBSRXM() override { return FBSRXM; }
  WideString STDCALL GetXSJGDM() override { return FXSJGDM; }
  WideString STDCALL GetDWLSGXDM() override { return FDWLSGXDM; }
  WideString STDCALL GetZGSWSKFJDM() override { return FZGSWSKFJDM; }
  WideString STDCALL GetSSGLYDM() override { return FSSGLYDM; }
  // The setters store what they are given, without trimming or checking. FillFromCompanyRow trims
  // the bureau's values before they arrive here.
  void STDCALL SetKJYWRID(std::int32_t v) override { FKJYWRID = v; }
  // kCompanyRowMap has no entry for this id, so filling a record from the bureau's row leaves it
  // as it was.
  void STDCALL SetQYID(std::int32_t v) override { FQYID = v; }
  void STDCALL SetNSRSBH(const WideString& v) override { FNSRSBH = v; }
  void STDCALL SetQYMC(const WideString& v) override { FQYMC = v; }
  void STDCALL SetZGSWJG(const WideString& v) override { FZGSWJG = v; }
  void STDCALL SetZGSWJGMC(const WideString& v) override { FZGSWJGMC = v; }
  void STDCALL SetDJXH(const WideString& v) override { FDJXH = v; }
  void STDCALL SetLXDZ(const WideString& v) override { FLXDZ = v; }
  void STDCALL SetLXDH(const WideString& v) override { FLXDH = v; }
  void STDCALL SetYZBM(const WideString& v) override { FYZBM = v; }
  void STDCALL SetDZXX(const WideString& v) override { FDZXX = v; }
  void STDCALL SetCWFZR(const WideString& v) override { FCWFZR = v; }
  void STDCALL SetFRDB(const WideString& v) override { FFRDB = v; }
  // Changing the code does not touch FHYMC. A caller that needs a matching name has to set it too.
  void STDCALL SetHYDM(const WideString& v) override { FHYDM = v; }
  void STDCALL SetHYMC(const WideString& v) override { FHYMC = v; }
  void STDCALL SetJJLX(const WideString& v) override { FJJLX = v; }
  void STDCALL SetJJLXMC(const WideString& v) override { FJJLXMC = v; }
  void STDCALL SetBSRXM(const WideString& v) override { FBSRXM = v; }
  void STDCALL SetXSJGDM(const WideString& v) override { FXSJGDM = v; }
  void STDCALL SetDWLSGXDM(const WideString& v) override { FDWLSGXDM = v; }
  void STDCALL SetZGSWSKFJDM(const WideString& v) override { FZGSWSKFJDM = v; }
  void STDCALL SetSSGLYDM(const WideString& v) override { FSSGLYDM = v; }
};

}  // namespace zdgxhl
