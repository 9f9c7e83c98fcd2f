// Transform stacks beside glm: a model's placement (push, translate, rotate,
// uniform scale, read, pop) against building the same matrix with glm, whose
// calls inline (goal: within 5 times; the stacks also keep slots, flags and
// the frustum cache, through calls the compiler cannot inline), and projecting
// 1,000 camera-space points with the perspective's device form against glm's
// matrix-vector product (goal: within 1.5 times).
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <random>
#include <vector>

#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t kPoints = 1000;

void BM_StackPlacement(benchmark::State& state) {
    // The stacks outlive a single benchmark, so each run that uses them starts by resetting them.
    GrTransResetStacks();
    Vec3  move = {1, 2, 3}, axis = {0, 0, 1};
    float sum = 0, angle = 0.5f;
    for (auto _ : state) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, &move);
        GrTransRotate(GR_TRANSFORM_WORLD, angle, &axis);
        GrTransScaleUniform(GR_TRANSFORM_WORLD, 1.5f);
        // Reading an element makes the composed matrix a needed result. Row 0, column 3 is the x
        // translation.
        sum += GrTransGetMatrix(GR_TRANSFORM_WORLD)->m[0][3];
        // Matches the push, so the depth is the same after each iteration however long the run is.
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        // The small drift keeps the inputs from being constants that could be computed once. 1e-6
        // is about eight times the float spacing just above 1, so the additions do change the
        // value.
        move.x += 1e-6f;
        angle += 1e-6f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_GlmPlacement(benchmark::State& state) {
    glm::vec3 move(1, 2, 3), axis(0, 0, 1);
    float     sum = 0, angle = 0.5f;
    for (auto _ : state) {
        glm::mat4 m = glm::translate(glm::mat4(1.0f), move);
        // glm turns counter-clockwise about +z for a positive angle, so the minus sign makes this
        // a clockwise turn.
        m           = glm::rotate(m, -angle, axis);
        m           = glm::scale(m, glm::vec3(1.5f));
        benchmark::DoNotOptimize(m);
        // glm indexes the column first, so m[3][0] is the x translation, the counterpart of
        // m[0][3] in the stack version.
        sum += m[3][0];
        move.x += 1e-6f;
        angle += 1e-6f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Homogeneous points with x and y from -49 to 50, z from 1 to 100 and w = 1. z stays positive,
// which keeps the points in front of the camera and away from a division by zero.
std::vector<float> Points() {
    std::mt19937                          rng(3);
    std::uniform_real_distribution<float> value(1, 100);
    std::vector<float>                    points(kPoints * 4);
    for (uint32_t i = 0; i < kPoints; ++i) {
        points[4 * i]     = value(rng) - 50;
        points[4 * i + 1] = value(rng) - 50;
        points[4 * i + 2] = value(rng);
        points[4 * i + 3] = 1;
    }
    return points;
}

void BM_StackProjectPoints(benchmark::State& state) {
    GrTransResetStacks();
    Rect window = {-4, -3, 4, 3};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 100);
    std::vector<float> source = Points(), points(source.size());
    for (auto _ : state) {
        // The projection overwrites its input, so each pass starts again from the source points.
        // The sizes match, so this copies without allocating, and the glm run pays for the same
        // copy.
        points = source;
        GrTransProjectHomogeneous(kPoints, reinterpret_cast<float(*)[4]>(points.data()));
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_GlmProjectPoints(benchmark::State& state) {
    // The 1/1024 cancels between window and near distance: (4 / 1024) / (100 / 1024) = 0.04, the
    // slope of the right edge. It only moves the near plane to about 0.098, with the far plane at
    // 100. The z flip is needed because this glm frustum looks down -z while the points have
    // positive z.
    glm::mat4 p = glm::frustumRH_ZO(-4.0f / 1024, 4.0f / 1024, -3.0f / 1024, 3.0f / 1024, 100.0f / 1024, 100.0f) *
                  glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
    std::vector<float> source = Points(), points(source.size());
    for (auto _ : state) {
        points = source;
        // A glm::vec4 is four consecutive floats here, so the flat array can be viewed as kPoints
        // vectors and transformed in place.
        auto* v = reinterpret_cast<glm::vec4*>(points.data());
        for (uint32_t i = 0; i < kPoints; ++i)
            v[i] = p * v[i];
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

}  // namespace

BENCHMARK(BM_StackPlacement);
BENCHMARK(BM_GlmPlacement);
BENCHMARK(BM_StackProjectPoints);
BENCHMARK(BM_GlmProjectPoints);
BENCHMARK_MAIN();
