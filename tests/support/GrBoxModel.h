// A closed axis-aligned box as a graphics model of one geoset, its vertices
// in world units (the model's transform is the identity), each face turned
// outwards; the triangles are kept for references such as Embree.
//
//   GrModelScene scene;
//   GrBoxModel   box(scene, {0, 0, -80}, {60, 60, -20});
//   GrModelIntersectRay(box.model, ...);
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "support/GrModelScene.h"

struct GrBoxModel {
    GrBoxModel(GrModelScene& scene, const Vec3& lo, const Vec3& hi) {
        const float x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
        for (uint32_t i = 0; i < 8; ++i)
            vertices.insert(vertices.end(), {x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]});
        // Each face by its four corners in turn round it.
        const uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                      {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        const Vec3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        for (const auto& f : faces)
            for (uint32_t k = 1; k <= 2; ++k) {
                uint16_t a = f[0], b = f[k], c = f[k + 1];
                if (Outward(a, b, c, centre) < 0)
                    std::swap(b, c);
                indices.insert(indices.end(), {a, b, c});
            }
        HGrGeoset   geoset   = GrGeosetCreate(8, GR_FVF_POSITION, vertices.data(), uint32_t(indices.size()),
                                              indices.data(), 0);
        HGrGeometry geometry = GrGeometryOf(geoset);
        HGrMaterial material = scene.Material(0, 0, 0, 2);
        model                = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        // No frustum: a box is ray-tested, needing no device.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        scene.models.push_back(model);
        HandleClose(HandleRecOf(geoset));
    }

    // The face normal (b - a) x (c - a) against the way out from the centre.
    float Outward(uint16_t a, uint16_t b, uint16_t c, const Vec3& centre) const {
        const float* p = &vertices[3 * a];
        const float* q = &vertices[3 * b];
        const float* r = &vertices[3 * c];
        const float  u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const float  n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float  mx = (p[0] + q[0] + r[0]) / 3 - centre.x, my = (p[1] + q[1] + r[1]) / 3 - centre.y,
                    mz = (p[2] + q[2] + r[2]) / 3 - centre.z;
        return n[0] * mx + n[1] * my + n[2] * mz;
    }

    std::vector<float>    vertices;  // x, y, z of the eight corners
    std::vector<uint16_t> indices;   // twelve triangles
    HGrModel              model = nullptr;
};
