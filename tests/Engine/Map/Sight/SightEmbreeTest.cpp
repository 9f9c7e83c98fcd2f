// Line of sight against Embree: the writer's solids are turned into triangles
// here (vertices from Eigen's solver over plane triples, each face's vertices
// hulled into a fan), placed with the placement rows, and traced with
// rtcIntersect1. Random segments that start outside every solid must be
// blocked by the sight query exactly when the ray hits within the segment,
// at the same fraction.
#include <gtest/gtest.h>

#include <embree3/rtcore.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/ModelSide.h"
#include "Engine/Map/Sight/SightRig.h"
#include "content/Content.h"
#include "content/ContentModel.h"

namespace {

using SeVec = Eigen::Vector3d;

constexpr uint32_t SE_SCENE_PROP_BASE = 0x2016;

struct SePlane {
    SeVec  n;
    double d;
};

struct SeSolid {
    std::vector<SePlane> planes;
    std::vector<SeVec>   vertices;
};

// Model space to world, as a model stands: side = F x U, each row a negated
// or kept component of side, forward and up, times the scale.
Eigen::Matrix<double, 3, 4> SeWorldRows(const std::array<float, 3>& p, const std::array<float, 3>& f,
                                        const std::array<float, 3>& u, float s) {
    const SeVec F(f[0], f[1], f[2]), U(u[0], u[1], u[2]);
    const SeVec side = F.cross(U);
    Eigen::Matrix<double, 3, 4> m;
    m << -side.x() * s, side.y() * s, -side.z() * s, p[0], -F.x() * s, F.y() * s, -F.z() * s, p[1],
        -U.x() * s, U.y() * s, -U.z() * s, p[2];
    return m;
}

std::vector<SeVec> SeVertices(const std::vector<SePlane>& planes) {
    std::vector<SeVec> out;
    for (size_t i = 0; i < planes.size(); ++i)
        for (size_t j = i + 1; j < planes.size(); ++j)
            for (size_t k = j + 1; k < planes.size(); ++k) {
                Eigen::Matrix3d a;
                a.row(0) = planes[i].n;
                a.row(1) = planes[j].n;
                a.row(2) = planes[k].n;
                if (std::fabs(a.determinant()) <= 0.01)
                    continue;
                const SeVec x = a.fullPivLu().solve(SeVec(-planes[i].d, -planes[j].d, -planes[k].d));
                bool inside = true;
                for (const SePlane& p : planes)
                    inside = inside && p.n.dot(x) + p.d <= 0.01;
                bool known = false;
                for (const SeVec& v : out)
                    known = known || (v - x).norm() < 1e-4;
                if (inside && !known)
                    out.push_back(x);
            }
    return out;
}

// Each face: the vertices on its plane in turn about their centre, as a fan.
void SeFaces(const SeSolid& s, const Eigen::Matrix<double, 3, 4>& m, std::vector<float>* positions,
             std::vector<uint32_t>* indices) {
    for (const SePlane& p : s.planes) {
        std::vector<SeVec> on;
        for (const SeVec& v : s.vertices)
            if (std::fabs(p.n.dot(v) + p.d) < 0.02)
                on.push_back(v);
        if (on.size() < 3)
            continue;
        SeVec c = SeVec::Zero();
        for (const SeVec& v : on)
            c += v;
        c /= double(on.size());
        const SeVec e1 = (on[0] - c).normalized(), e2 = p.n.normalized().cross(e1);
        std::sort(on.begin(), on.end(), [&](const SeVec& a, const SeVec& b) {
            return std::atan2((a - c).dot(e2), (a - c).dot(e1)) < std::atan2((b - c).dot(e2), (b - c).dot(e1));
        });
        const uint32_t base = uint32_t(positions->size() / 3);
        for (const SeVec& v : on) {
            const SeVec w = m.leftCols<3>() * v + m.col(3);
            positions->insert(positions->end(), {float(w.x()), float(w.y()), float(w.z())});
        }
        for (uint32_t t = 1; t + 1 < on.size(); ++t)
            indices->insert(indices->end(), {base, base + t, base + t + 1});
    }
}

struct SeInstance {
    const SeSolid*              solid;
    Eigen::Matrix<double, 3, 4> world;
    Eigen::Matrix3d             inverse;
};

struct SightEmbreeTest : testing::Test {
    SightRigSides               sides;
    ContentPropsBloated         chunk;
    std::vector<std::u16string> names;
};

float SeUnit(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return float(*state >> 40) / float(1u << 24);
}

} // namespace

TEST_F(SightEmbreeTest, SegmentsAgreeWithEmbreeRays) {
    const float rect[4] = {0, 0, 3072, 3072};
    ContentSightScene(3, 80, rect, &chunk, &names);
    // Every fifth prop is the content set's scene prop, expanded from the
    // set's bytes into the archive: its solid comes from its side stream.
    const uint32_t setProp = ContentFileIdOf(SE_SCENE_PROP_BASE);
    ContentBytes   setPropBytes;
    ContentWriteFile(*ContentFind(SE_SCENE_PROP_BASE), CONTENT_DEFAULT_SEED, &setPropBytes);
    sides.archive.Expand(setProp, setPropBytes);
    char16_t setPropName[FILE_ID_MAX_PATH];
    FileIdToName(setProp, setPropName);
    names.push_back(setPropName);
    for (size_t i = 0; i < chunk.props.size(); i += 5)
        chunk.props[i].name = uint16_t(names.size() - 1);
    const Rect mapRect{0, 0, 3072, 3072};
    CProps*    props = SightRigProps(chunk, names, mapRect);
    ASSERT_NE(props, nullptr);
    CSight* sight = SightRigBloatAndLoad(props, nullptr, mapRect);
    ASSERT_NE(sight, nullptr);

    // The solids each model blocks with in state 0 for kinds A and B; a
    // model with a solid that has no vertex blocks with none.
    std::vector<ContentSightSide> files = ContentSightSideFiles();
    ContentModelFile              setPropFile;
    ContentModelScene(&setPropFile, 0, true);
    files.push_back({setPropName, {}});
    files.back().file.groups = setPropFile.planeGroups;
    std::vector<std::vector<SeSolid>>   models(files.size());
    for (size_t m = 0; m < files.size(); ++m) {
        std::vector<SeSolid> solids;
        bool                 empty = false;
        for (const ContentSideGroup& g : files[m].file.groups) {
            SeSolid s;
            for (const auto& p : g.planes)
                s.planes.push_back({SeVec(p[0], p[1], p[2]), double(p[3])});
            s.vertices = SeVertices(s.planes);
            empty      = empty || s.vertices.empty();
            if (!(MODEL_PLANE_FLAGS[g.type] & 0x03))
                solids.push_back(s);
        }
        if (!empty)
            models[m] = solids;
    }
    std::vector<SeInstance> instances;
    std::vector<float>      positions;
    std::vector<uint32_t>   indices;
    for (const ContentPropBloated& p : chunk.props) {
        if (p.flags & 0x80)
            continue;
        const auto world = SeWorldRows(p.position, p.forward, p.up, p.scale);
        for (const SeSolid& s : models[p.name]) {
            instances.push_back({&s, world, world.leftCols<3>().inverse()});
            SeFaces(s, world, &positions, &indices);
        }
    }
    ASSERT_GT(instances.size(), 40u);

    RTCDevice   device = rtcNewDevice("threads=1");
    RTCScene    scene  = rtcNewScene(device);
    RTCGeometry geom   = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    std::memcpy(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, positions.size() / 3),
                positions.data(), positions.size() * 4);
    std::memcpy(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, indices.size() / 3),
                indices.data(), indices.size() * 4);
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);

    // The solids' planes in world space (the test code runs unoptimised in
    // the sanitizer build: plain arrays keep the start test quick).
    std::vector<std::vector<std::array<double, 4>>> worldPlanes;
    for (const SeInstance& in : instances) {
        std::vector<std::array<double, 4>> planes;
        for (const SePlane& p : in.solid->planes) {
            const SeVec n = in.inverse.transpose() * p.n;
            planes.push_back({n.x(), n.y(), n.z(), p.d - n.dot(in.world.col(3))});
        }
        worldPlanes.push_back(planes);
    }
    auto insideAny = [&](const Vec3& v) {
        for (const auto& planes : worldPlanes) {
            bool inside = true;
            for (const auto& p : planes) {
                // n . x + d in model units, as the vertices are found.
                if (p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3] > 0.01) {
                    inside = false;
                    break;
                }
            }
            if (inside)
                return true;
        }
        return false;
    };

    uint64_t rng = 12345;
    uint32_t blocked = 0, disagreements = 0, thickMisses = 0;
    double   worst   = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        Vec3 from;
        do {
            from = {3072 * SeUnit(&rng), 3072 * SeUnit(&rng), -200 * SeUnit(&rng) + 20};
        } while (insideAny(from));
        const float length = 20 + 800 * SeUnit(&rng), a = 6.2831853f * SeUnit(&rng), z = SeUnit(&rng) - 0.5f;
        const Vec3  to{from.x + length * std::cos(a), from.y + length * std::sin(a), from.z + length * 0.3f * z};

        RTCRayHit rh{};
        rh.ray.org_x = from.x, rh.ray.org_y = from.y, rh.ray.org_z = from.z;
        rh.ray.dir_x = to.x - from.x, rh.ray.dir_y = to.y - from.y, rh.ray.dir_z = to.z - from.z;
        rh.ray.tnear = 0;
        rh.ray.tfar  = 1;
        rh.ray.mask  = ~0u;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        const bool embreeHit = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID && rh.ray.tfar < 1.0f;

        float      f   = 0;
        const bool hit = SightQuery(sight, from, to, 0x0C, &f, 0);
        if (hit != embreeHit) {
            ++disagreements;
            ADD_FAILURE() << "segment " << i << ": sight " << hit << " at " << f << ", Embree " << embreeHit << " at "
                          << rh.ray.tfar;
            if (disagreements > 5)
                break;
            continue;
        }
        if (!hit)
            continue;
        ++blocked;
        worst = std::max(worst, std::fabs(double(f) - double(rh.ray.tfar)));
        float thick = 0;
        thickMisses += !SightQuery(sight, from, to, 0x0C, &thick, 5);
    }
    EXPECT_EQ(disagreements, 0u);
    EXPECT_LE(worst, 1e-4);
    EXPECT_EQ(thickMisses, 0u);
    EXPECT_GT(blocked, 5000u) << "the scene must block a fair share of the segments";
    RecordProperty("blocked", int(blocked));
    RecordProperty("worst", std::to_string(worst));

    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    SightDestroy(sight);
    PropsDestroy(props);
}
