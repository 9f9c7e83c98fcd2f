// The reference of the sight queries, shared by their test and benchmark:
// the plane groups of placed models turned into triangles here (vertices from
// Eigen's solver over plane triples, each face's vertices hulled into a fan),
// placed with the placement rows, in an Embree scene; and the solids' planes
// in world space, to keep segment starts outside every solid.
#pragma once
#include <embree3/rtcore.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Math.h"
#include "Engine/Model/ModelSide.h"
#include "content/ContentModelSide.h"
#include "content/ContentProps.h"

class SightEmbreeScene {
public:
    // groups: per model name index of the props, its plane groups. Solids
    // that block in placement state 0 for kinds A and B are placed; a model
    // with a solid that has no vertex places none, as the build leaves it out.
    SightEmbreeScene(const ContentPropsBloated& props, const std::vector<std::vector<ContentSideGroup>>& groups) {
        std::vector<std::vector<Solid>> models(groups.size());
        for (size_t m = 0; m < groups.size(); ++m) {
            std::vector<Solid> solids;
            bool               empty = false;
            for (const ContentSideGroup& g : groups[m]) {
                Solid s;
                for (const auto& p : g.planes)
                    s.planes.push_back({Vec(p[0], p[1], p[2]), double(p[3])});
                s.vertices = Vertices(s.planes);
                empty      = empty || s.vertices.empty();
                if (!(MODEL_PLANE_FLAGS[g.type] & 0x03))
                    solids.push_back(s);
            }
            if (!empty)
                models[m] = solids;
        }
        std::vector<float>    positions;
        std::vector<uint32_t> indices;
        for (const ContentPropBloated& p : props.props) {
            if (p.flags & 0x80)
                continue;
            const Eigen::Matrix<double, 3, 4> world   = WorldRows(p.position, p.forward, p.up, p.scale);
            const Eigen::Matrix3d             inverse = world.leftCols<3>().inverse();
            for (const Solid& s : models[p.name]) {
                Faces(s, world, &positions, &indices);
                std::vector<std::array<double, 4>> planes;
                for (const Plane& pl : s.planes) {
                    const Vec n = inverse.transpose() * pl.n;
                    planes.push_back({n.x(), n.y(), n.z(), pl.d - n.dot(world.col(3))});
                }
                m_worldPlanes.push_back(planes);
            }
        }
        m_device   = rtcNewDevice("threads=1");
        m_scene    = rtcNewScene(m_device);
        RTCGeometry geom = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        std::memcpy(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12,
                                            positions.size() / 3),
                    positions.data(), positions.size() * 4);
        std::memcpy(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, indices.size() / 3),
                    indices.data(), indices.size() * 4);
        rtcCommitGeometry(geom);
        rtcAttachGeometry(m_scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(m_scene);
        rtcInitIntersectContext(&m_context);
    }
    ~SightEmbreeScene() {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }
    SightEmbreeScene(const SightEmbreeScene&)            = delete;
    SightEmbreeScene& operator=(const SightEmbreeScene&) = delete;

    size_t SolidCount() const { return m_worldPlanes.size(); }

    // The nearest hit within the segment, as a fraction of it.
    bool Hit(const Vec3& from, const Vec3& to, float* t) {
        RTCRayHit rh{};
        rh.ray.org_x = from.x, rh.ray.org_y = from.y, rh.ray.org_z = from.z;
        rh.ray.dir_x = to.x - from.x, rh.ray.dir_y = to.y - from.y, rh.ray.dir_z = to.z - from.z;
        rh.ray.tnear  = 0;
        rh.ray.tfar   = 1;
        rh.ray.mask   = ~0u;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &m_context, &rh);
        *t = rh.ray.tfar;
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID && rh.ray.tfar < 1.0f;
    }

    // Inside a solid or within 0.01 (model units) of its surface.
    bool InsideAny(const Vec3& v) const {
        for (const auto& planes : m_worldPlanes) {
            bool inside = true;
            for (const auto& p : planes) {
                if (p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3] > 0.01) {
                    inside = false;
                    break;
                }
            }
            if (inside)
                return true;
        }
        return false;
    }

private:
    using Vec = Eigen::Vector3d;
    struct Plane {
        Vec    n;
        double d;
    };
    struct Solid {
        std::vector<Plane> planes;
        std::vector<Vec>   vertices;
    };

    // Model space to world, as a model stands: side = F x U, each row a
    // negated or kept component of side, forward and up, times the scale.
    static Eigen::Matrix<double, 3, 4> WorldRows(const std::array<float, 3>& p, const std::array<float, 3>& f,
                                                 const std::array<float, 3>& u, float s) {
        const Vec F(f[0], f[1], f[2]), U(u[0], u[1], u[2]);
        const Vec side = F.cross(U);
        Eigen::Matrix<double, 3, 4> m;
        m << -side.x() * s, side.y() * s, -side.z() * s, p[0], -F.x() * s, F.y() * s, -F.z() * s, p[1],
            -U.x() * s, U.y() * s, -U.z() * s, p[2];
        return m;
    }

    static std::vector<Vec> Vertices(const std::vector<Plane>& planes) {
        std::vector<Vec> out;
        for (size_t i = 0; i < planes.size(); ++i)
            for (size_t j = i + 1; j < planes.size(); ++j)
                for (size_t k = j + 1; k < planes.size(); ++k) {
                    Eigen::Matrix3d a;
                    a.row(0) = planes[i].n;
                    a.row(1) = planes[j].n;
                    a.row(2) = planes[k].n;
                    if (std::fabs(a.determinant()) <= 0.01)
                        continue;
                    const Vec x = a.fullPivLu().solve(Vec(-planes[i].d, -planes[j].d, -planes[k].d));
                    bool inside = true;
                    for (const Plane& p : planes)
                        inside = inside && p.n.dot(x) + p.d <= 0.01;
                    bool known = false;
                    for (const Vec& v : out)
                        known = known || (v - x).norm() < 1e-4;
                    if (inside && !known)
                        out.push_back(x);
                }
        return out;
    }

    // Each face: the vertices on its plane in turn about their centre, as a fan.
    static void Faces(const Solid& s, const Eigen::Matrix<double, 3, 4>& m, std::vector<float>* positions,
                      std::vector<uint32_t>* indices) {
        for (const Plane& p : s.planes) {
            std::vector<Vec> on;
            for (const Vec& v : s.vertices)
                if (std::fabs(p.n.dot(v) + p.d) < 0.02)
                    on.push_back(v);
            if (on.size() < 3)
                continue;
            Vec c = Vec::Zero();
            for (const Vec& v : on)
                c += v;
            c /= double(on.size());
            const Vec e1 = (on[0] - c).normalized(), e2 = p.n.normalized().cross(e1);
            std::sort(on.begin(), on.end(), [&](const Vec& a, const Vec& b) {
                return std::atan2((a - c).dot(e2), (a - c).dot(e1)) < std::atan2((b - c).dot(e2), (b - c).dot(e1));
            });
            const uint32_t base = uint32_t(positions->size() / 3);
            for (const Vec& v : on) {
                const Vec w = m.leftCols<3>() * v + m.col(3);
                positions->insert(positions->end(), {float(w.x()), float(w.y()), float(w.z())});
            }
            for (uint32_t t = 1; t + 1 < on.size(); ++t)
                indices->insert(indices->end(), {base, base + t, base + t + 1});
        }
    }

    std::vector<std::vector<std::array<double, 4>>> m_worldPlanes;
    RTCDevice                                       m_device = nullptr;
    RTCScene                                        m_scene  = nullptr;
    RTCIntersectContext                             m_context{};
};
