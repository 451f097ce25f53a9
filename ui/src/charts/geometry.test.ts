import { describe, expect, it } from 'vitest';
import {
  dayChartGeometry,
  demoDaySeries,
  demoPerformanceHistory,
  historyGeometry,
  liveLines,
  meterSpark,
  PERF_AXIS,
  PERF_GRID,
  perfY,
  sparkline,
} from './geometry';
import type { DaySample } from '../lib/types';

const ys = (points: string) => points.split(' ').map((p) => p.split(',')[1]);
const xs = (points: string) => points.split(' ').map((p) => p.split(',')[0]);
const day = (d: string, min: number, avg: number, max: number): DaySample => ({ day: d, min, avg, max, samples: 1 });

describe('sparklines', () => {
  it('one reading: only the flat line', () => {
    expect(sparkline([50])).toMatchObject({ flat: true, lead: null });
  });
  it('a range below 1 is stretched to 1', () => {
    const g = sparkline([50.2, 50.7]);
    expect(ys(g.points)).toEqual(['31.0', '17.0']);
    expect(g.area).toBe('0,34 0.0,31.0 100.0,17.0 100,34');
    expect(g.lead).toEqual({ cx: '100', cy: '17.0' });
  });
  it('inverted (ping): the lowest sits at the top', () => {
    expect(ys(sparkline([20, 40], true).points)).toEqual(['3.0', '31.0']);
    expect(ys(sparkline([20, 40]).points)).toEqual(['31.0', '3.0']);
  });
  it('meter sparkline: absolute scale, unrounded, nothing below two readings', () => {
    expect(meterSpark([42])).toBeNull();
    expect(meterSpark([10, 33.3, 90])).toEqual({
      line: '0,90 50,66.7 100,10',
      area: '0,100 0,90 50,66.7 100,10 100,100',
    });
  });
});

describe('performance frame', () => {
  it('gridlines and axis labels', () => {
    expect(PERF_GRID).toEqual(['134.5', '95.0', '55.5']);
    expect(PERF_AXIS.map((a) => a.y)).toEqual(['177.0', '137.5', '98.0', '58.5', '19.0']);
  });
  it('live lines clamp to 0..100 and need two samples', () => {
    expect(liveLines([{ gpu: 1, cpu: 1, temp: 1 }])).toBeNull();
    const g = liveLines([
      { gpu: 0, cpu: 50, temp: 105 },
      { gpu: 100, cpu: 25, temp: 0 },
      { gpu: 50, cpu: 75, temp: 50 },
    ])!;
    expect(g.gpu).toBe('34.0,174.0 359.0,16.0 684.0,95.0');
    expect(ys(g.temp)).toEqual(['16.0', '174.0', '95.0']);
    expect(perfY(-3)).toBe(174);
  });
  it('history: days from all series, gaps joined, one day at x 34', () => {
    const g = historyGeometry({
      gpu_util: [day('2026-11-30', 10, 20, 30), day('2026-12-01', 40, 50, 60)],
      cpu_util: [day('2026-11-29', 0, 50, 100), day('2026-12-01', 0, 50, 100)],
    });
    expect(g.days).toEqual(['2026-11-29', '2026-11-30', '2026-12-01']);
    expect(g.series.map((s) => s.key)).toEqual(['gpu_util', 'cpu_util']);
    expect(xs(g.series[0].avg)).toEqual(['359.0', '684.0']);
    expect(g.series[1].band).toBe('M34.0,16.0 L 684.0,16.0 L 684.0,174.0 L 34.0,174.0 Z');
    const one = historyGeometry({ gpu_temp: [day('2026-12-01', 40, 50, 60)] });
    expect(xs(one.series[0].avg)).toEqual(['34.0']);
    expect(historyGeometry({ ram_used_pct: [day('2026-12-01', 1, 2, 3)] }).days).toEqual([]);
  });
});

describe('day chart', () => {
  it('a single sample sits at x 157', () => {
    const g = dayChartGeometry([day('2026-12-01', 40, 55, 70)], 'avg')!;
    expect(g.line).toBe('M157.0 46.0');
    expect(g.legend).toBe('AVG 55° · 2026-12-01');
  });
  it('equal values: range 1, both at the floor, labels equal', () => {
    const g = dayChartGeometry([day('a', 0, 50, 60), day('b', 0, 50, 60)], 'avg')!;
    expect(g.line).toBe('M20.0 46.0 L294.0 46.0');
    expect(g.area).toBe('M20.0 46.0 L294.0 46.0 L294.0 46 L20.0 46 Z');
    expect([g.hiLabel, g.loLabel]).toEqual(['50°', '50°']);
  });
  it('max statistic, mean line and labels', () => {
    const g = dayChartGeometry([day('d1', 0, 0, 60), day('d2', 0, 0, 70), day('d3', 0, 0, 80)], 'max')!;
    expect(g.line).toBe('M20.0 46.0 L157.0 26.0 L294.0 6.0');
    expect(g.meanY).toBe('26.0');
    expect(g).toMatchObject({ hiLabel: '80°', loLabel: '60°', firstDay: 'd1', legend: 'AVG 70° · d3' });
  });
  it('no samples: nothing to draw', () => {
    expect(dayChartGeometry([], 'avg')).toBeNull();
  });
});

describe('demo series', () => {
  const now = Date.parse('2026-12-01T10:00:00Z');
  it('day series: n days ending today (UTC), cpu and gpu bases', () => {
    const cpu = demoDaySeries('cpu_temp', 30, now);
    expect(cpu).toHaveLength(30);
    expect(cpu[29].day).toBe('2026-12-01');
    expect(cpu[0].day).toBe('2026-11-02');
    expect(cpu[29].avg).toBeCloseTo(48, 10); // angle 0
    expect(cpu.every((d) => d.min >= 20 && d.samples === 200)).toBe(true);
    expect(demoDaySeries('gpu_temp', 365, now)[364].avg).toBeCloseTo(62, 10);
  });
  it('performance history keeps min and max within 0..100', () => {
    const h = demoPerformanceHistory(365, now);
    expect(Object.keys(h)).toEqual(['gpu_util', 'cpu_util', 'gpu_temp']);
    for (const list of Object.values(h)) {
      expect(list).toHaveLength(365);
      expect(list.every((d) => d.min >= 0 && d.max <= 100 && d.min <= d.avg && d.avg <= d.max)).toBe(true);
    }
  });
});
