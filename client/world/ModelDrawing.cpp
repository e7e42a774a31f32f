#include "world/ModelDrawing.h"

#include "render/Camera.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace world {

WorldQueue::WorldQueue() { units.units.reserve(kQueueLevels * kLevelCapacity); }

std::unique_ptr<WorldQueue> MakeWorldQueue() { return std::make_unique<WorldQueue>(); }

size_t CollectTerrainObjects(DrawBatch&, const GameMap&, const Camera&) { return 0; }

size_t QueueWorld(WorldQueue& queue, const DrawContext&) {
  queue.batch.ResetDrawBatch();
  queue.units.units.clear();
  queue.units.lights.clear();
  return 0;
}

void DrawLevel(WorldQueue&, uint32_t, const DrawContext&, uint32_t) {}

void DrawShadowDecals(const WorldQueue&, const DrawContext&) {}

void DrawUnitIcon(const DrawContext&, const UnitRecord&, float, float, float, float) {}

}  // namespace world
