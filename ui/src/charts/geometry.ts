// Chart geometry as plain data: every coordinate the drawings write, with one
// decimal unless said otherwise.
import type { DailyHistory, DaySample } from '../lib/types';

export const f1 = (v: number) => v.toFixed(1);

// ---- sparklines of the vitals panels and network cells (100 x 34) ----

export interface SparkGeometry {
  flat: boolean;
  points: string; // "x,y x,y ..."
  area: string;
  lead: { cx: string; cy: string } | null;
}

export function sparkline(values: readonly number[], inverted = false): SparkGeometry {
  if (values.length < 2) return { flat: true, points: '', area: '', lead: null };
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const range = Math.max(1, hi - lo);
  const n = values.length;
  const pts = values.map((v, i) => {
    let k = (v - lo) / range;
    if (inverted) k = 1 - k;
    return { x: (i / (n - 1)) * 100, y: 3 + (1 - k) * 28 };
  });
  const points = pts.map((p) => `${f1(p.x)},${f1(p.y)}`).join(' ');
  const last = pts[pts.length - 1];
  return { flat: false, points, area: `0,34 ${points} 100,34`, lead: { cx: '100', cy: f1(last.y) } };
}

// ---- meter sparkline (100 x 100, absolute scale, unrounded) ----

export function meterSpark(values: readonly number[]): { line: string; area: string } | null {
  if (values.length < 2) return null;
  const n = values.length;
  const line = values.map((v, i) => `${(i / (n - 1)) * 100},${100 - v}`).join(' ');
  return { line, area: `0,100 ${line} 100,100` };
}

// ---- performance chart frame (700 x 200) ----

export const PERF = { width: 700, height: 200, top: 16, right: 16, bottom: 26, left: 34 } as const;
export const PERF_FLOOR = PERF.height - PERF.bottom; // 174
export const PERF_RIGHT = PERF.width - PERF.right; // 684
const PLOT_W = PERF_RIGHT - PERF.left; // 650
const PLOT_H = PERF_FLOOR - PERF.top; // 158

export function perfY(value: number): number {
  const v = Math.min(100, Math.max(0, value));
  return PERF.top + (1 - v / 100) * PLOT_H;
}

export const PERF_GRID = [25, 50, 75].map((v) => f1(perfY(v)));
export const PERF_AXIS = [0, 25, 50, 75, 100].map((v) => ({ label: String(v), y: f1(perfY(v) + 3) }));

export interface LiveSample {
  gpu: number;
  cpu: number;
  temp: number;
}

export function liveLines(samples: readonly LiveSample[]): { gpu: string; cpu: string; temp: string } | null {
  const n = samples.length;
  if (n < 2) return null;
  const x = (i: number) => f1(PERF.left + (i / (n - 1)) * PLOT_W);
  const line = (pick: (s: LiveSample) => number) => samples.map((s, i) => `${x(i)},${f1(perfY(pick(s)))}`).join(' ');
  return { gpu: line((s) => s.gpu), cpu: line((s) => s.cpu), temp: line((s) => s.temp) };
}

export const HISTORY_SERIES = [
  { key: 'gpu_util', label: 'GPU %', color: 'var(--vyk-status-good)', dashed: false },
  { key: 'cpu_util', label: 'CPU %', color: 'var(--vyk-status-warn)', dashed: false },
  { key: 'gpu_temp', label: 'GPU °C', color: 'var(--vyk-status-hot)', dashed: true },
] as const;

export interface HistorySeriesGeometry {
  key: string;
  color: string;
  dashed: boolean;
  band: string;
  avg: string;
}

export interface HistoryGeometry {
  days: string[];
  series: HistorySeriesGeometry[];
}

export function historyGeometry(data: DailyHistory): HistoryGeometry {
  const lists = HISTORY_SERIES.map((s) => (Array.isArray(data[s.key]) ? data[s.key] : []));
  const days = [...new Set(lists.flat().map((d) => d.day))].sort();
  const D = days.length;
  const xOf = new Map(days.map((day, j) => [day, f1(PERF.left + (j / Math.max(1, D - 1)) * PLOT_W)]));
  const series: HistorySeriesGeometry[] = [];
  HISTORY_SERIES.forEach((s, idx) => {
    const list = [...lists[idx]].sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
    if (list.length === 0) return;
    const top = list.map((d) => `${xOf.get(d.day)},${f1(perfY(d.max))}`);
    const bottom = list.map((d) => `${xOf.get(d.day)},${f1(perfY(d.min))}`).reverse();
    series.push({
      key: s.key,
      color: s.color,
      dashed: s.dashed,
      band: `M${top.join(' L ')} L ${bottom.join(' L ')} Z`,
      avg: list.map((d) => `${xOf.get(d.day)},${f1(perfY(d.avg))}`).join(' '),
    });
  });
  return { days, series };
}

// ---- day chart (300 x 60) ----

export interface DayChartGeometry {
  meanY: string;
  line: string;
  area: string;
  hiLabel: string;
  loLabel: string;
  firstDay: string;
  legend: string;
}

export function dayChartGeometry(samples: readonly DaySample[], stat: 'avg' | 'max'): DayChartGeometry | null {
  if (samples.length === 0) return null;
  const values = samples.map((s) => s[stat]);
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  const range = Math.max(1, hi - lo);
  const n = values.length;
  const x = (i: number) => (n === 1 ? 157 : 20 + (i / (n - 1)) * 274);
  const y = (v: number) => 6 + (1 - (v - lo) / range) * 40;
  const pts = values.map((v, i) => `${f1(x(i))} ${f1(y(v))}`);
  const line = `M${pts[0]}${pts
    .slice(1)
    .map((p) => ` L${p}`)
    .join('')}`;
  const area = `${line} L${f1(x(n - 1))} 46 L${f1(x(0))} 46 Z`;
  return {
    meanY: f1(y(mean)),
    line,
    area,
    hiLabel: `${Math.round(hi)}°`,
    loLabel: `${Math.round(lo)}°`,
    firstDay: samples[0].day,
    legend: `AVG ${Math.round(mean)}° · ${samples[samples.length - 1].day}`,
  };
}

// ---- generated series of demo mode ----

function utcDay(now: number, daysBack: number): string {
  return new Date(now - daysBack * 86400000).toISOString().slice(0, 10);
}

export function demoDaySeries(metric: string, n: number, now: number = Date.now()): DaySample[] {
  const cpu = metric.includes('cpu');
  const base = cpu ? 48 : 62;
  const swing = cpu ? 8 : 14;
  const out: DaySample[] = [];
  for (let k = n - 1; k >= 0; k--) {
    const angle = (k / n) * 6 * Math.PI;
    const avg = base + Math.sin(angle) * swing * 0.6;
    out.push({ day: utcDay(now, k), min: Math.max(20, avg - swing * 0.6), avg, max: avg + swing * 0.8, samples: 200 });
  }
  return out;
}

export function demoPerformanceHistory(n: number, now: number = Date.now()): DailyHistory {
  const make = (base: number, swing: number, cycles: number): DaySample[] => {
    const out: DaySample[] = [];
    for (let k = n - 1; k >= 0; k--) {
      const angle = (k / n) * 2 * Math.PI * cycles;
      const avg = base + Math.sin(angle) * swing * 0.4;
      out.push({
        day: utcDay(now, k),
        min: Math.max(0, avg - swing),
        avg,
        max: Math.min(100, avg + swing),
        samples: 200,
      });
    }
    return out;
  };
  return { gpu_util: make(65, 20, 2), cpu_util: make(30, 15, 3), gpu_temp: make(60, 12, 1.5) };
}
