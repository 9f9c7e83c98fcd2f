// The store's requests: opening and closing it, its catalogue and checkout.
// Checkout and promotion bits need a Steam id; without Steam there is none,
// and a checkout answers at once that it cannot be made.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Both the array size of the record and the limit on entries: GcShopCatalogEntry ends the
// transaction with GC_ERROR_CATALOG_FULL when a 129th item arrives.
constexpr uint32_t kCatalogMax = 128;

// Posted whole, whatever count is, so its size is fixed: three words, 128 ids and 4 * 128 floats
// make 12 + 512 + 2048 = 2572 bytes. The arrays run in parallel: values[k][i] belongs to ids[i],
// and only indices below count hold items.
struct CatalogRecord {
    uint32_t error;
    uint32_t status;
    uint32_t count;
    uint32_t ids[kCatalogMax];
    float    values[4][kCatalogMax];
};
static_assert(sizeof(CatalogRecord) == 2572);

// The base has to stay the first member here and in the two transaction types below, because the
// callbacks receive a GcTransaction pointer and cast it straight to the larger type.
struct ShopTrans {
    GcTransaction base;
    uint32_t      error;
    uint32_t      message;
    uint32_t      record;
};

struct CatalogTrans {
    GcTransaction base;
    CatalogRecord rec;
};

struct CheckoutRecord {
    uint32_t error;
    uint32_t status;
    uint8_t  spare[28];
};
static_assert(sizeof(CheckoutRecord) == 36);

struct CheckoutTrans {
    GcTransaction  base;
    CheckoutRecord rec;
    uint64_t       steamId;
    uint32_t       value;
    uint32_t       count;
    uint32_t       ids[GC_SHOP_CHECKOUT_MAX];
    uint32_t       quantities[GC_SHOP_CHECKOUT_MAX];
};

// Sends an eight-byte message, the message id followed by the transaction id. With no connection
// nothing is sent, and the caller is not told.
void SendTrans(uint32_t id, uint32_t transId) {
    uint8_t buf[8];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(id).Word(transId);
    if (MsgConn* conn = GcAuthCmdGetConn())
        MsgConnSend(conn, buf, w.at);
}

void ShopSend(GcTransaction* t) {
    ShopTrans* s = reinterpret_cast<ShopTrans*>(t);
    // Opening and closing share this sender; the log text names only the closing request, hence
    // the test.
    if (s->message == 45)
        LogMsg(LOG_DEBUG, "%s", "Gc::GcAuthCmdSendShopEnd");
    SendTrans(s->message, t->m_transId);
}

void ShopPost(GcTransaction* t) {
    ShopTrans* s = reinterpret_cast<ShopTrans*>(t);
    s->error = t->m_error;
    if (t->m_error && s->record == GC_RECORD_SHOP_INIT)
        LogMsg(LOG_ERROR, "%s error = %u", "Gc::GcTransShopInit::OnPostEvent", t->m_error);
    GcApiPost(s->record, &s->error, sizeof(s->error));
}

void CatalogSend(GcTransaction* t) {
    SendTrans(39, t->m_transId);
}

void CatalogPost(GcTransaction* t) {
    CatalogTrans* c = reinterpret_cast<CatalogTrans*>(t);
    c->rec.error = t->m_error;
    GcApiPost(GC_RECORD_SHOP_CATALOG, &c->rec, sizeof(c->rec));
}

// The decimal Steam id text as a 64-bit number; 0 when there is none.
uint64_t SteamId() {
    const char* text = GcPlatformGetSteamIdText();
    uint64_t    id   = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Refuses a digit that would overflow 64 bits before it is added. For 18446744073709551615
        // the last step has id 1844674407370955161 and digit 5, the limit is that same number, and
        // the digit is taken; a final 6 lowers the limit by one and the result is 0.
        if (id > (UINT64_MAX - uint64_t(*text - '0')) / 10)
            return 0;
        id = id * 10 + uint64_t(*text - '0');
    }
    // The whole text has to be digits: "12a" stops at the letter and gives 0, as does an empty
    // text.
    return *text ? 0 : id;
}

// Runs in place of the plain GcTransStartAuth so that a checkout without a Steam id is completed
// with an error before anything is sent.
uint32_t CheckoutStart(GcTransaction* t) {
    CheckoutTrans* c = reinterpret_cast<CheckoutTrans*>(t);
    if (!c->steamId) {
        LogMsg(LOG_ERROR, "%s: No valid Steam ID found for checkout - no store for you!", "NetGameClientShopCheckout");
        GcTransComplete(t, GC_ERROR_NO_STEAM);
        return 0;
    }
    return GcTransStartAuth(t);
}

void CheckoutSend(GcTransaction* t) {
    CheckoutTrans* c = reinterpret_cast<CheckoutTrans*>(t);
    LogMsg(LOG_DEBUG, "%s transId %u", "Gc::GcAuthCmdSendShopCheckout", t->m_transId);
    // Five words (message, transaction, value and two counts), the 8-byte Steam id and two arrays
    // at full capacity.
    uint8_t      buf[4 * 5 + 8 + 2 * 4 * GC_SHOP_CHECKOUT_MAX];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(44).Word(t->m_transId).Bytes(&c->steamId, 8).Word(c->value);
    // Each array takes its full capacity in the message however few items there are, which is why
    // the second count can be found at a fixed offset. Data is given byte lengths: 3 items pass
    // 12, and the copies below put 3 in its place.
    w.Data(c->ids, 4 * c->count, 4 * GC_SHOP_CHECKOUT_MAX);
    w.Data(c->quantities, 4 * c->count, 4 * GC_SHOP_CHECKOUT_MAX);
    // The counts are of elements, not bytes.
    std::memcpy(buf + 20, &c->count, 4);
    std::memcpy(buf + 24 + 4 * GC_SHOP_CHECKOUT_MAX, &c->count, 4);
    if (MsgConn* conn = GcAuthCmdGetConn())
        MsgConnSend(conn, buf, w.at);
}

void CheckoutPost(GcTransaction* t) {
    CheckoutTrans* c = reinterpret_cast<CheckoutTrans*>(t);
    c->rec.error     = t->m_error;
    GcApiPost(GC_RECORD_SHOP_CHECKOUT, &c->rec, sizeof(c->rec));
}

const GcTransOps kCheckoutOps = {CheckoutStart, CheckoutSend, CheckoutPost, GcTransIgnoreString, GcTransIgnoreAddress};

const GcTransOps kShopOps    = {GcTransStartAuth, ShopSend, ShopPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kCatalogOps = {GcTransStartAuth, CatalogSend, CatalogPost, GcTransIgnoreString, GcTransIgnoreAddress};

// The message and record are filled in before the transactions run, since ShopSend and ShopPost
// read them from the transaction.
void CreateShop(uint32_t kind, uint32_t message, uint32_t record) {
    ShopTrans* s = reinterpret_cast<ShopTrans*>(GcTransCreate(&kShopOps, sizeof(ShopTrans), kind, GC_PROTOCOL_AUTH));
    s->message = message;
    s->record  = record;
    GcApiRunTransactions();
}

// The ops pointer serves as the type tag: a null transaction or one of another kind gives null
// instead of a wrong cast.
CatalogTrans* Catalog(GcTransaction* t) {
    return t && t->ops == &kCatalogOps ? reinterpret_cast<CatalogTrans*>(t) : nullptr;
}

} // namespace

// The status closes the catalogue, so entries have to be added before it arrives.
void GcShopCatalogStatus(GcTransaction* t, uint32_t status) {
    if (CatalogTrans* c = Catalog(t)) {
        c->rec.status = status;
        GcTransComplete(t, 0);
    }
}

void GcShopCatalogEntry(GcTransaction* t, uint32_t itemId, const float values[4]) {
    CatalogTrans* c = Catalog(t);
    if (!c)
        return;
    if (c->rec.count == kCatalogMax) {
        GcTransComplete(t, GC_ERROR_CATALOG_FULL);
        return;
    }
    uint32_t i = c->rec.count++;
    c->rec.ids[i] = itemId;
    for (uint32_t k = 0; k < 4; ++k)
        c->rec.values[k][i] = values[k];
}

void GcApiShopInit() {
    CreateShop(GC_TRANS_SHOP_INIT, 4, GC_RECORD_SHOP_INIT);
}

void GcApiShopEnd() {
    CreateShop(GC_TRANS_SHOP_END, 45, GC_RECORD_SHOP_END);
}

void GcApiShopCatalogGen() {
    GcTransCreate(&kCatalogOps, sizeof(CatalogTrans), GC_TRANS_SHOP_CATALOG, GC_PROTOCOL_AUTH);
    GcApiRunTransactions();
}

void GcApiShopCheckout(uint32_t count, const uint32_t ids[], const uint32_t quantities[], uint32_t value) {
    ASSERTMSG(count <= GC_SHOP_CHECKOUT_MAX, "count <= MAX_CHECKOUT_ITEMS");
    auto* c = reinterpret_cast<CheckoutTrans*>(
        GcTransCreate(&kCheckoutOps, sizeof(CheckoutTrans), GC_TRANS_SHOP_CHECKOUT, GC_PROTOCOL_AUTH));
    // Has to be set before the transactions run, because CheckoutStart decides on it.
    c->steamId = SteamId();
    c->value   = value;
    c->count   = count;
    // With no items the pointers may be null, which memcpy does not allow even for a length of
    // zero. Otherwise both arrays are copied, so the caller need not keep them.
    if (count) {
        std::memcpy(c->ids, ids, 4 * count);
        std::memcpy(c->quantities, quantities, 4 * count);
    }
    GcApiRunTransactions();
}

void GcApiShopGetPromotionBits() {
    LogMsg(LOG_ERROR, "%s: No valid Steam ID found for promotion bits request - no store for you!",
           "NetGameClientShopGetPromotionBits");
}
