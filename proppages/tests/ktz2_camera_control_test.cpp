// The camera-control facade inside a recording stand-in filter: the
// extension-object creation contract, and what it does when the filter lacks
// what it needs.
#include <windows.h>

#include <gtest/gtest.h>

#include "fake_ks_filter.h"
#include "ktz2_camera_control.h"

namespace {

TEST(Ktz2CameraControlCreator, NeedsAnOuterWithKsControlAndKeepsNoReference)
{
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, CreateZuExtKTZ2CameraControl(NULL, &hr));
    EXPECT_EQ(VFW_E_NEED_OWNER, hr);

    FakeKsFilter filter;
    filter.AnswersKsControl = false;
    filter.NoKsControlResult = (HRESULT)0x80041234;
    EXPECT_EQ(nullptr, CreateZuExtKTZ2CameraControl(&filter, &hr));
    EXPECT_EQ((HRESULT)0x80041234, hr);
    EXPECT_EQ(1, filter.Refs);

    filter.AnswersKsControl = true;
    CUnknown* pObject = CreateZuExtKTZ2CameraControl(&filter, &hr);
    ASSERT_NE(nullptr, pObject);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(1, filter.Refs);
    INonDelegatingUnknown* pInner = pObject;
    pInner->NonDelegatingAddRef();
    // Both interfaces come from the inner unknown and count on the filter.
    IZuExtKTZ2CameraControl* pControl = NULL;
    IZuExtKTZ2CameraInfo* pInfo = NULL;
    EXPECT_EQ(E_POINTER, pInner->NonDelegatingQueryInterface(IID_IZuExtKTZ2CameraInfo, NULL));
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IZuExtKTZ2CameraControl, (void**)&pControl));
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IZuExtKTZ2CameraInfo, (void**)&pInfo));
    EXPECT_EQ(3, filter.Refs);
    IKsControl* pKs = NULL;
    EXPECT_EQ(S_OK, pInfo->QueryInterface(IID_IKsControl, (void**)&pKs));
    EXPECT_EQ(static_cast<IKsControl*>(&filter), pKs);
    pKs->Release();
    pInfo->Release();
    pControl->Release();
    EXPECT_EQ(1, filter.Refs);
    EXPECT_EQ(0u, pInner->NonDelegatingRelease());
    EXPECT_TRUE(filter.Requests.empty());
}

// A filter that answers only IKsControl: every operation that needs another
// extension object returns the query's failure, sends nothing and leaves its
// outputs alone; load and save fail at the first row; Reserved succeeds.
TEST(Ktz2CameraControl, WithoutTheOtherExtensionObjectsReturnsTheQueryFailure)
{
    FakeKsFilter filter;
    HRESULT hr = E_FAIL;
    CUnknown* pObject = CreateZuExtKTZ2CameraControl(&filter, &hr);
    ASSERT_NE(nullptr, pObject);
    INonDelegatingUnknown* pInner = pObject;
    pInner->NonDelegatingAddRef();
    IZuExtKTZ2CameraControl* pControl = NULL;
    IZuExtKTZ2CameraInfo* pInfo = NULL;
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IZuExtKTZ2CameraControl, (void**)&pControl));
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IZuExtKTZ2CameraInfo, (void**)&pInfo));

    LONG v = -7, f = -7;
    ULONG u = 0xAA;
    EXPECT_EQ(E_NOINTERFACE, pControl->GetRange(0, &v, &v, &v, &v, &v));
    EXPECT_EQ(E_NOINTERFACE, pControl->Get(0, &v, &f));
    EXPECT_EQ(E_NOINTERFACE, pControl->Set(0, 1, 2));
    EXPECT_EQ(E_NOINTERFACE, pInfo->GetVendorProductId(&u));
    EXPECT_EQ(E_NOINTERFACE, pInfo->GetBaseModelCode(&u));
    EXPECT_EQ(E_NOINTERFACE, pInfo->GetRevision(&u));
    EXPECT_EQ(E_NOINTERFACE, pInfo->SetUserRegister(3, 7));
    EXPECT_EQ(E_NOINTERFACE, pInfo->TransferUserRegister(3, &u));
    EXPECT_EQ(-7, v);
    EXPECT_EQ(-7, f);
    EXPECT_EQ(0xAAu, u);
    EXPECT_EQ(E_FAIL, pControl->LoadSettingsFile(TEXT(" C:\\Settings\\a.zcf")));
    EXPECT_EQ(E_FAIL, pControl->SaveSettingsFile(TEXT(" C:\\Settings\\a.zcf")));
    EXPECT_EQ(S_OK, pControl->Reserved(0x12345678));
    EXPECT_TRUE(filter.Requests.empty());

    pInfo->Release();
    pControl->Release();
    EXPECT_EQ(0u, pInner->NonDelegatingRelease());
    EXPECT_EQ(1, filter.Refs);
}

}  // namespace
