// Decorative motion on one shared clock.
//
// Every endless animation of the sheet (pulses, drifts, sheens, particles)
// would otherwise advance on every frame, each at its own moments, and a
// software renderer repaints every area whose look changed in each frame.
// Instead the clock holds every endless animation (paused through the
// animation interface; a held animation at playback rate 0 still costs a
// frame each in WebKit) and moves them itself on a grid of 50 ms ticks, in one
// task per tick, so the page repaints at most once per tick. Keyframes,
// durations, delays and easing stay the sheet's.
//
// How often an animation takes a new position depends on its period and its
// size: quick pulses every 100 ms, small things every 200 ms, large layers
// (the page's glows, the stage's aurora and sheen) about sixteen times per
// period. Every interval is a power of two ticks.
//
// Which ticks of its interval an animation moves on (its phase) is chosen
// when the clock takes it over, to keep the repaints cheap. WebKit without
// compositing repaints one frame's damage either as separate rectangles (when
// there are few of them, far apart) or as their bounding box, every repainted
// pixel pays for all the gradients, masks and shadows beneath it, and every
// frame has a cost of its own besides. Moving the header's marks and the
// stage's particles on the same tick made every frame repaint the box from
// the header down to the stage; moving each on a tick of its own would make
// many frames. So each animation takes the phase that adds the least to the
// cost of the frames it joins, by a model of that rule and of a frame's own
// cost.
//
// While the root carries a motion class (hidden, idle, low frame rate) the
// clock stands still with the sheet's pause, reading nothing, and motion
// resumes from where it stood.

export const MOTION_TICK_MS = 50;
// Above this drawn area (px²) an animation counts as a large layer.
export const LARGE_AREA_PX = 10000;
const QUICK_PERIOD_MS = 1500;
const QUICK_INTERVAL_TICKS = 2;
const SMALL_INTERVAL_TICKS = 4;
const LARGE_SAMPLES_PER_PERIOD = 16;
const MAX_INTERVAL_TICKS = 64;
// WebKit paints a frame's damage rectangle by rectangle only while its
// region has at most 10 rectangles (cut into horizontal bands where boxes
// overlap in height) covering at most a quarter of their bounds; otherwise it
// paints the bounds.
const MAX_SEPARATE_RECTS = 10;
const MAX_SEPARATE_COVER = 0.25;
// A frame costs something whatever it repaints (the rendering update, the
// shared bitmap, the window's copy): measured under Xvfb, about what
// repainting 40,000 px of the dashboard costs.
export const FRAME_COST_PX = 40000;

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Where an animation draws: its element's whole area (px²) and the part of
// its box inside the window (empty when it is scrolled out of view).
export interface Placement {
  area: number;
  visible: Box;
}

export interface DrivenAnimation {
  currentTime: CSSNumberish | null;
  readonly effect: AnimationEffect | null;
  pause(): void;
}

interface Driven {
  time: number;
  every: number;
  phase: number;
  visible: Box;
}

function floorPowerOfTwo(n: number): number {
  let p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

// Ticks between two positions of an animation with period `durationMs` that
// draws over `areaPx` square pixels.
export function intervalTicks(durationMs: number, areaPx: number): number {
  if (durationMs < QUICK_PERIOD_MS) return QUICK_INTERVAL_TICKS;
  if (areaPx <= LARGE_AREA_PX) return SMALL_INTERVAL_TICKS;
  const ticks = durationMs / LARGE_SAMPLES_PER_PERIOD / MOTION_TICK_MS;
  return Math.min(MAX_INTERVAL_TICKS, Math.max(SMALL_INTERVAL_TICKS, floorPowerOfTwo(ticks)));
}

const areaOfBox = (b: Box) => Math.max(0, b.width) * Math.max(0, b.height);

// The region the boxes cover, as WebKit keeps it: horizontal bands, each a
// list of disjoint spans; a band with the same spans as the one above it
// joins it. Returns its rectangle count and area.
function region(boxes: readonly Box[]): { rects: number; area: number } {
  const edges = [...new Set(boxes.flatMap((b) => [b.y, b.y + b.height]))].sort((p, q) => p - q);
  let rects = 0;
  let area = 0;
  let above = '';
  for (let i = 0; i + 1 < edges.length; i++) {
    const [top, bottom] = [edges[i], edges[i + 1]];
    const spans: [number, number][] = [];
    const crossing = boxes.filter((b) => b.y < bottom && b.y + b.height > top).sort((p, q) => p.x - q.x);
    for (const b of crossing) {
      const last = spans[spans.length - 1];
      if (last && b.x <= last[1]) last[1] = Math.max(last[1], b.x + b.width);
      else spans.push([b.x, b.x + b.width]);
    }
    const key = spans.join(';');
    if (key !== above || spans.length === 0) rects += spans.length;
    above = key;
    for (const [left, right] of spans) area += (right - left) * (bottom - top);
  }
  return { rects, area };
}

// The area WebKit repaints for one frame in which these boxes changed.
export function repaintedArea(boxes: readonly Box[]): number {
  const drawn = boxes.filter((b) => areaOfBox(b) > 0);
  if (drawn.length === 0) return 0;
  const left = Math.min(...drawn.map((b) => b.x));
  const top = Math.min(...drawn.map((b) => b.y));
  const right = Math.max(...drawn.map((b) => b.x + b.width));
  const bottom = Math.max(...drawn.map((b) => b.y + b.height));
  const bounds = (right - left) * (bottom - top);
  const { rects, area } = region(drawn);
  if (rects <= 1 || rects > MAX_SEPARATE_RECTS || area > bounds * MAX_SEPARATE_COVER) return bounds;
  return area;
}

// The cost of one tick's frame, in repainted pixels; nothing when none of
// its boxes is in view.
export function frameCost(boxes: readonly Box[]): number {
  const area = repaintedArea(boxes);
  return boxes.some((b) => areaOfBox(b) > 0) ? FRAME_COST_PX + area : 0;
}

// The phase (0 ≤ phase < every) that adds the least cost to the frames of
// the ticks it falls on; on a tie, the one with the fewest animations, then
// the first. `slots` holds, per tick of the longest interval, the boxes of
// the animations that move on it.
export function choosePhase(slots: readonly Box[][], every: number, visible: Box): number {
  let best = 0;
  let bestCost = Infinity;
  let bestCount = Infinity;
  for (let phase = 0; phase < every; phase++) {
    let cost = 0;
    let count = 0;
    for (let s = phase; s < slots.length; s += every) {
      cost += frameCost([...slots[s], visible]) - frameCost(slots[s]);
      count += slots[s].length;
    }
    if (cost < bestCost || (cost === bestCost && count < bestCount)) {
      best = phase;
      bestCost = cost;
      bestCount = count;
    }
  }
  return best;
}

export interface MotionState<A> {
  tick: number;
  driven: Map<A, Driven>;
}

export function initialMotionState<A>(): MotionState<A> {
  return { tick: 0, driven: new Map() };
}

function emptySlots(): Box[][] {
  return Array.from({ length: MAX_INTERVAL_TICKS }, () => []);
}

function occupy(slots: Box[][], entry: Driven): void {
  for (let s = entry.phase; s < slots.length; s += entry.every) slots[s].push(entry.visible);
}

// One tick of running motion (the clock makes none while motion is paused).
// Takes over animations seen for the first time (keeping the time they
// reached on their own, and choosing their phase); advances every driven
// animation's time by `elapsedMs` and shows it on the ticks of its interval
// and phase. Animations that are gone drop out.
// (A box is measured once, at take-over; scrolling moves it, which only makes
// a later choice of phase less exact.)
export function advanceMotion<A extends DrivenAnimation>(
  state: MotionState<A>,
  animations: Iterable<A>,
  elapsedMs: number,
  placeOf: (anim: A) => Placement,
): MotionState<A> {
  const tick = state.tick + 1;
  const present: A[] = [];
  const fresh: A[] = [];
  for (const anim of animations) {
    const timing = anim.effect?.getComputedTiming();
    if (!timing || timing.iterations !== Infinity) continue;
    (state.driven.has(anim) ? present : fresh).push(anim);
  }

  const driven = new Map<A, Driven>();
  for (const anim of present) {
    const entry = { ...(state.driven.get(anim) as Driven) };
    entry.time += elapsedMs;
    if (tick % entry.every === entry.phase) anim.currentTime = entry.time;
    driven.set(anim, entry);
  }
  if (fresh.length > 0) {
    const slots = emptySlots();
    for (const entry of driven.values()) occupy(slots, entry);
    // The largest first: smaller ones then keep off the ticks of large
    // layers far from them, or join those that repaint them anyway.
    const placed = fresh.map((anim) => ({ anim, placement: placeOf(anim) }));
    placed.sort((p, q) => areaOfBox(q.placement.visible) - areaOfBox(p.placement.visible));
    for (const { anim, placement } of placed) {
      const duration = Number(anim.effect?.getComputedTiming().duration);
      const every = intervalTicks(duration, placement.area);
      const visible = placement.visible;
      anim.pause();
      const entry = { time: Number(anim.currentTime ?? 0), every, phase: choosePhase(slots, every, visible), visible };
      occupy(slots, entry);
      driven.set(anim, entry);
    }
  }
  return { tick, driven };
}

export interface MotionClockDeps {
  now: () => number;
  animations: () => Iterable<DrivenAnimation>;
  // The root carries one of the motion classes.
  paused: () => boolean;
  placeOf: (anim: DrivenAnimation) => Placement;
  setTimer: (cb: () => void, ms: number) => void;
}

// Starts the clock; runs for the life of the page.
export function startMotionClock(deps: MotionClockDeps): void {
  let state = initialMotionState<DrivenAnimation>();
  let last = deps.now();
  const tick = () => {
    const now = deps.now();
    try {
      // While paused nothing moves, so the clock only watches for the pause
      // to end, without reading the page's animations; those that start
      // meanwhile are taken over on the first tick after it.
      if (!deps.paused()) state = advanceMotion(state, deps.animations(), now - last, deps.placeOf);
    } catch {
      // A renderer without the animation interface keeps its own motion.
    }
    last = now;
    deps.setTimer(tick, MOTION_TICK_MS);
  };
  deps.setTimer(tick, MOTION_TICK_MS);
}

const NOWHERE: Box = { x: 0, y: 0, width: 0, height: 0 };

// Where an animation's element draws (for a pseudo-element, the element that
// holds it), clipped to the window.
export function animationPlacement(anim: DrivenAnimation, viewWidth: number, viewHeight: number): Placement {
  const target = anim.effect instanceof KeyframeEffect ? anim.effect.target : null;
  if (!target) return { area: 0, visible: NOWHERE };
  const box = target.getBoundingClientRect();
  const x = Math.max(0, box.left);
  const y = Math.max(0, box.top);
  const visible = {
    x,
    y,
    width: Math.min(viewWidth, box.right) - x,
    height: Math.min(viewHeight, box.bottom) - y,
  };
  return { area: box.width * box.height, visible: visible.width > 0 && visible.height > 0 ? visible : NOWHERE };
}
