// The store's requests: opening and closing it and its catalogue. Checkout
// and promotion bits need a Steam id, which this platform never has.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr uint32_t kCatalogMax = 128;

struct CatalogRecord {
    uint32_t error;
    uint32_t status;
    uint32_t count;
    uint32_t ids[kCatalogMax];
    float    values[4][kCatalogMax];
};
static_assert(sizeof(CatalogRecord) == 2572);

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

void SendTrans(uint32_t id, uint32_t transId) {
    uint8_t buf[8];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(id).Word(transId);
    if (MsgConn* conn = GcAuthCmdGetConn())
        MsgConnSend(conn, buf, w.at);
}

void ShopSend(GcTransaction* t) {
    ShopTrans* s = reinterpret_cast<ShopTrans*>(t);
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

const GcTransOps kShopOps    = {GcTransStartAuth, ShopSend, ShopPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kCatalogOps = {GcTransStartAuth, CatalogSend, CatalogPost, GcTransIgnoreString, GcTransIgnoreAddress};

void CreateShop(uint32_t kind, uint32_t message, uint32_t record) {
    ShopTrans* s = reinterpret_cast<ShopTrans*>(GcTransCreate(&kShopOps, sizeof(ShopTrans), kind, GC_PROTOCOL_AUTH));
    s->message = message;
    s->record  = record;
    GcApiRunTransactions();
}

CatalogTrans* Catalog(GcTransaction* t) {
    return t && t->ops == &kCatalogOps ? reinterpret_cast<CatalogTrans*>(t) : nullptr;
}

} // namespace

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

void GcApiShopGetPromotionBits() {
    LogMsg(LOG_ERROR, "%s: No valid Steam ID found for promotion bits request - no store for you!",
           "NetGameClientShopGetPromotionBits");
}
