// Geoset picks beside Embree: one thin ray against a closed mesh of 2,000
// triangles under a world matrix. The pick transforms every vertex into the
// ray's frame and tests each face that its outcodes leave (no hierarchy: it
// runs once per click); Embree answers from a built hierarchy, whose build is
// timed apart. The figure to watch is the pick's time per ray against Embree's
// build plus one ray, what a one-off query of a changed mesh would cost it.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t kRings = 500;  // a cylinder of 4 x 500 + 6 vertices, 2,000 faces
constexpr uint32_t kRays  = 256;

struct Mesh {
    // Held for the life of the process; the pick benchmark uses this handle directly, while Embree
    // gets the copied arrays below.
    HGrGeoset             geoset;
    // Three floats per vertex, tightly packed, as Embree's FLOAT3 buffer expects; the count is
    // size() / 3.
    std::vector<float>    positions;
    std::vector<uint16_t> indices;
};

// The static local is built on the first call and shared afterwards, so the pick and Embree work
// on the same triangles and later calls cost next to nothing.
Mesh& TheMesh() {
    static Mesh mesh = [] {
        Mesh        m;
        const float centre[2] = {0, 0}, z[2] = {-1, 1};
        m.geoset              = GrBuildCylinder(centre, 1, z, kRings);
        CIGrGeoset*     g     = IGrGeosetFromHandle(m.geoset);
        uint32_t        n, fvf, count, active;
        const void*     v;
        const uint16_t* idx;
        GrGeosetDdiGetVertices(g->m_id, &n, &v, &fvf);
        GrGeosetDdiGetIndices(g->m_id, &count, &idx, &active);
        // Reads the vertices as 8 floats each and keeps the first three as the position: vertex 2
        // starts at float 16. A cylinder built with another vertex format would need another
        // stride here.
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                m.positions.push_back(static_cast<const float*>(v)[8 * i + k]);
        m.indices.assign(idx, idx + count);
        return m;
    }();
    return mesh;
}

// The fixed seed gives each benchmark the same 256 origins, with coordinates between -5 and 5, so
// their times cover the same rays.
std::vector<Vec3> RayOrigins() {
    std::mt19937                          rng(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<Vec3>                     o(kRays);
    for (Vec3& p : o)
        p = {5 * unit(rng), 5 * unit(rng), 5 * unit(rng)};
    return o;
}

// Unit direction from o to the middle of the cylinder: (3, 0, 4) has length 5 and gives (-0.6, 0,
// -0.8). o must not be the zero vector, which would divide by zero.
Vec3 Toward(const Vec3& o) {
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    return {-o.x / len, -o.y / len, -o.z / len};
}

void BM_GeosetPick(benchmark::State& state) {
    Mesh&             mesh    = TheMesh();
    std::vector<Vec3> origins = RayOrigins();
    // The transform stacks are shared state outside this function, so they are reset before the
    // first pick to start from a known world matrix.
    GrTransResetStacks();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        // 256 divides 2^32, so the cycle through the origins stays in step even when i wraps
        // around.
        const Vec3& o    = origins[i++ % kRays];
        // Set afresh for each ray, so the distance of an earlier hit cannot carry over into this
        // pick.
        float       dist = std::numeric_limits<float>::infinity();
        hits += GrGeosetPick(mesh.geoset, o, Toward(o), 0, &dist);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}

// Only groups the two handles; it has no destructor, so the benchmarks release the scene first and
// the device after it.
struct Scene {
    RTCDevice device;
    RTCScene  scene;
};

// Returns a committed scene ready for rays. The caller owns it and must release it; the device
// stays the caller's too.
Scene BuildScene(const Mesh& mesh, RTCDevice device) {
    RTCScene    scene = rtcNewScene(device);
    RTCGeometry geom  = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates this buffer and returns its memory to fill, which has to be done before the
    // geometry is committed.
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), mesh.positions.size() / 3));
    std::copy(mesh.positions.begin(), mesh.positions.end(), v);
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(unsigned), mesh.indices.size() / 3));
    // The copy widens each 16-bit index to the 32 bits that the UINT3 format requires.
    std::copy(mesh.indices.begin(), mesh.indices.end(), t);
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    // The attached scene holds its own reference, so dropping this one leaves the geometry alive
    // until the scene goes.
    rtcReleaseGeometry(geom);
    // The hierarchy is built here, so this commit is the main cost that the build-and-ray
    // benchmark adds; no ray may be traced before it.
    rtcCommitScene(scene);
    return {device, scene};
}

// Returns the distance to the nearest hit: Embree shortens tfar when it finds one, so a miss
// leaves infinity.
float EmbreeRay(RTCScene scene, const Vec3& o) {
    Vec3      d = Toward(o);
    RTCRayHit rh{};
    rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
    rh.ray.tfar   = std::numeric_limits<float>::infinity();
    rh.ray.mask   = 0xFFFFFFFF;
    // Embree writes geomID only on a hit, so it must start out as the invalid value to mean a
    // miss.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene, &context, &rh);
    return rh.ray.tfar;
}

void BM_EmbreeRay(benchmark::State& state) {
    // Keeps Embree's own work, the hierarchy build above all, on a single thread.
    RTCDevice         device  = rtcNewDevice("threads=1");
    Scene             s       = BuildScene(TheMesh(), device);
    std::vector<Vec3> origins = RayOrigins();
    uint32_t          i       = 0;
    float             sum     = 0;
    for (auto _ : state)
        sum += EmbreeRay(s.scene, origins[i++ % kRays]);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    rtcReleaseScene(s.scene);
    rtcReleaseDevice(device);
}

// The device is made once outside the loop, so its start-up is not counted; building the scene,
// tracing one ray and releasing the scene are.
void BM_EmbreeBuildAndRay(benchmark::State& state) {
    RTCDevice         device  = rtcNewDevice("threads=1");
    std::vector<Vec3> origins = RayOrigins();
    uint32_t          i       = 0;
    float             sum     = 0;
    for (auto _ : state) {
        Scene s = BuildScene(TheMesh(), device);
        sum += EmbreeRay(s.scene, origins[i++ % kRays]);
        rtcReleaseScene(s.scene);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    rtcReleaseDevice(device);
}

}  // namespace

BENCHMARK(BM_GeosetPick);
BENCHMARK(BM_EmbreeRay);
BENCHMARK(BM_EmbreeBuildAndRay);
BENCHMARK_MAIN();
