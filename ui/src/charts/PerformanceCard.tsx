import { memo, useEffect, useState } from 'react';
import { getHistoryDaily } from '../lib/commands';
import { pageEnv } from '../lib/env';
import { sameAnswer } from '../lib/sameAnswer';
import type { DailyHistory, SystemSnapshot } from '../lib/types';
import {
  demoPerformanceHistory,
  HISTORY_SERIES,
  historyGeometry,
  liveLines,
  PERF_AXIS,
  PERF_FLOOR,
  PERF_GRID,
  PERF_RIGHT,
  PERF,
} from './geometry';
import type { LiveSample } from './geometry';

type Range = 'live' | '30d' | '1y';

const RANGES: { id: Range; label: string; days: 30 | 365 | null }[] = [
  { id: 'live', label: '5 MIN', days: null },
  { id: '30d', label: '30 DAYS', days: 30 },
  { id: '1y', label: '1 YEAR', days: 365 },
];

const LIVE_CAP = 60;

export function liveSampleOf(s: SystemSnapshot): LiveSample {
  const pos = (v: number | null | undefined) => (typeof v === 'number' && v > 0 ? v : 0);
  return { gpu: pos(s.gpuUsage?.currentPct), cpu: pos(s.cpuUsage?.currentPct), temp: pos(s.gpuTemp?.current) };
}

function Frame({ children, label }: { children?: React.ReactNode; label?: string }) {
  return (
    <svg
      className="vyk-perf__svg"
      viewBox={`0 0 ${PERF.width} ${PERF.height}`}
      preserveAspectRatio="none"
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    >
      {children ?? (
        <line x1={PERF.left} y1={PERF_FLOOR} x2={PERF_RIGHT} y2={PERF_FLOOR} stroke="var(--vyk-border)" strokeWidth="1" />
      )}
    </svg>
  );
}

function Grid() {
  return (
    <>
      {PERF_GRID.map((y) => (
        <line key={y} x1={PERF.left} y1={y} x2={PERF_RIGHT} y2={y} stroke="var(--vyk-border)" strokeWidth="1" strokeDasharray="2 4" />
      ))}
      <line x1={PERF.left} y1={PERF_FLOOR} x2={PERF_RIGHT} y2={PERF_FLOOR} stroke="var(--vyk-border-strong)" strokeWidth="1" />
      {PERF_AXIS.map((a) => (
        <text key={a.label} className="vyk-perf__axis" x="28" y={a.y} textAnchor="end">
          {a.label}
        </text>
      ))}
    </>
  );
}

export const LiveChart = memo(function LiveChart({ samples }: { samples: readonly LiveSample[] }) {
  const lines = liveLines(samples);
  if (!lines) return <Frame />;
  return (
    <Frame label={`Last ${samples.length} samples of GPU utilization, CPU utilization, and GPU temperature.`}>
      <Grid />
      <polyline className="vyk-perf__line vyk-perf__line--gpu" points={lines.gpu} fill="none" stroke="var(--vyk-status-good)" strokeWidth="1.5" vectorEffect="non-scaling-stroke" />
      <polyline className="vyk-perf__line vyk-perf__line--cpu" points={lines.cpu} fill="none" stroke="var(--vyk-status-warn)" strokeWidth="1.5" vectorEffect="non-scaling-stroke" />
      <polyline className="vyk-perf__line vyk-perf__line--temp" points={lines.temp} fill="none" stroke="var(--vyk-status-hot)" strokeWidth="1.5" strokeDasharray="4 3" vectorEffect="non-scaling-stroke" />
    </Frame>
  );
});

export const HistoryChart = memo(function HistoryChart({ data, loading }: { data: DailyHistory; loading: boolean }) {
  if (loading) return <div className="vyk-perf__loading">Loading history…</div>;
  const g = historyGeometry(data);
  if (g.days.length === 0) return <Frame />;
  const first = g.days[0];
  const last = g.days[g.days.length - 1];
  return (
    <Frame label={`${g.days.length} days of daily-aggregate GPU/CPU/temperature.`}>
      <Grid />
      <text className="vyk-perf__axis" x={PERF.left} y="194" textAnchor="start">
        {first}
      </text>
      <text className="vyk-perf__axis" x={PERF_RIGHT} y="194" textAnchor="end">
        {last}
      </text>
      {g.series.map((s) => (
        <g key={s.key}>
          <path d={s.band} fill={s.color} fillOpacity="0.14" stroke="none" />
          <polyline
            points={s.avg}
            fill="none"
            stroke={s.color}
            strokeWidth="1.5"
            strokeDasharray={s.dashed ? '4 3' : undefined}
            vectorEffect="non-scaling-stroke"
          />
        </g>
      ))}
    </Frame>
  );
});

export function PerformanceCard({ snapshot, demo = pageEnv.demo }: { snapshot: SystemSnapshot | null; demo?: boolean }) {
  const [range, setRange] = useState<Range>('live');
  const [live, setLive] = useState<{ snapshot: SystemSnapshot | null; samples: LiveSample[] }>({ snapshot: null, samples: [] });
  const [daily, setDaily] = useState<DailyHistory>({});
  const [loading, setLoading] = useState(false);

  // Each new snapshot adds a sample in the same render, so the chart moves in
  // the commit that shows the poll's values.
  let samples = live.samples;
  if (snapshot && snapshot !== live.snapshot) {
    const next = [...live.samples, liveSampleOf(snapshot)];
    samples = next.length > LIVE_CAP ? next.slice(next.length - LIVE_CAP) : next;
    setLive({ snapshot, samples });
  }

  const days = RANGES.find((r) => r.id === range)!.days;
  useEffect(() => {
    if (days === null) return;
    if (demo) {
      setDaily(demoPerformanceHistory(days));
      return;
    }
    let live = true;
    const ask = (first: boolean) => {
      if (first) setLoading(true);
      getHistoryDaily(days).then(
        (answer) => {
          if (!live) return;
          const next = answer && typeof answer === 'object' ? answer : {};
          setDaily((prev) => (sameAnswer(prev, next) ? prev : next));
          setLoading(false);
        },
        () => {
          if (live) setLoading(false);
        },
      );
    };
    ask(true);
    const timer = window.setInterval(() => ask(false), 60000);
    return () => {
      live = false;
      window.clearInterval(timer);
      setLoading(false);
    };
  }, [days, demo]);

  const label = RANGES.find((r) => r.id === range)!.label;
  let note: string | null = null;
  if (range === 'live' && samples.length < 4) note = 'Collecting samples… chart fills in over the first 20 seconds.';
  else if (range !== 'live' && !loading && Object.keys(daily).length === 0)
    note = 'No history yet — the store fills up as VYK ZELT runs each day.';

  return (
    <section className="vyk-perf">
      <div className="vyk-perf__head">
        <span className="vyk-eyebrow">ADVANCED PERFORMANCE · {label}</span>
        <div className="vyk-perf__legend">
          {HISTORY_SERIES.map((s) => (
            <span key={s.key} className="vyk-perf__legend-item">
              <span className="vyk-perf__legend-dot" style={{ background: s.color, boxShadow: `0 0 6px ${s.color}` }} />
              {s.label}
            </span>
          ))}
        </div>
      </div>
      <div className="vyk-perf__range" role="tablist" aria-label="Time range">
        {RANGES.map((r) => (
          <button
            key={r.id}
            type="button"
            role="tab"
            aria-selected={r.id === range}
            className={r.id === range ? 'vyk-perf__range-btn vyk-perf__range-btn--active' : 'vyk-perf__range-btn'}
            onClick={() => setRange(r.id)}
          >
            {r.label}
          </button>
        ))}
      </div>
      <div className="vyk-perf__chart">
        {range === 'live' ? <LiveChart samples={samples} /> : <HistoryChart data={daily} loading={loading} />}
      </div>
      {note ? <div className="vyk-perf__collecting">{note}</div> : null}
    </section>
  );
}
