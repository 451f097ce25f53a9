import { useEffect, useRef, useState } from 'react';
import { DayChart } from '../charts/DayChart';
import { demoDaySeries } from '../charts/geometry';
import { VitalsSparkline } from '../charts/Sparklines';
import { getHistoryDaily } from '../lib/commands';
import { pageEnv } from '../lib/env';
import { formatPanelClock, formatSessionTemp, isReading } from '../lib/format';
import { healthClass, temperatureHealth, vitalsPill } from '../lib/health';
import type { Health } from '../lib/health';
import { finiteNonNegative } from '../lib/readings';
import type { DaySample, SystemSnapshot } from '../lib/types';
import { useReadingHistory } from './useReadingHistory';

interface PanelProps {
  label: string;
  icon: string;
  temp: number;
  peak: number;
  use: number;
  clockMhz: number;
  throttling: boolean;
}

function VitalsPanel({ label, icon, temp, peak, use, clockMhz, throttling }: PanelProps) {
  const history = useReadingHistory(temp, finiteNonNegative, 40);
  const health: Health = throttling ? 'hot' : temperatureHealth(temp);
  const hasTemp = isReading(temp);
  return (
    <div className={`vyk-vitals__panel ${healthClass(health)}`}>
      <div className="vyk-vitals__panel-head">
        <span className="vyk-vitals__icon">{icon}</span>
        <span className="vyk-vitals__label">{label}</span>
        <span className="vyk-vitals__pill">
          <span className="vyk-h-dot" />
          {throttling ? 'THROTTLING' : vitalsPill(health)}
        </span>
      </div>
      <div className="vyk-vitals__value vyk-mono vyk-h-value">
        {hasTemp ? Math.round(temp) : '—'}
        {hasTemp ? <span className="vyk-vitals__unit">°C</span> : null}
      </div>
      <div className="vyk-vitals__sub">
        <span className="vyk-vitals__sub-cell">
          <span className="vyk-vitals__sub-k">USE</span>
          <span className="vyk-vitals__sub-v vyk-mono">{isReading(use) ? `${Math.round(use)}%` : '—'}</span>
        </span>
        <span className="vyk-vitals__sub-cell">
          <span className="vyk-vitals__sub-k">CLK</span>
          <span className="vyk-vitals__sub-v vyk-mono">{clockMhz > 0 ? formatPanelClock(clockMhz) : '—'}</span>
        </span>
        {peak > 0 ? (
          <span className="vyk-vitals__sub-cell">
            <span className="vyk-vitals__sub-k">PK</span>
            <span className="vyk-vitals__sub-v vyk-mono">{Math.round(peak)}°</span>
          </span>
        ) : null}
      </div>
      <VitalsSparkline values={history} />
    </div>
  );
}

const num = (v: number | null | undefined) => (typeof v === 'number' ? v : -1);

export function LiveVitals({ snapshot }: { snapshot: SystemSnapshot | null }) {
  const throttled = snapshot ? snapshot.isThrottled === true : false;
  return (
    <section className="vyk-vitals" aria-label="Live vitals">
      <div className="vyk-vitals__head">
        <span className="vyk-vitals__eyebrow vyk-eyebrow">LIVE VITALS</span>
        <span className={throttled ? 'vyk-vitals__meta vyk-vitals__meta--throttle' : 'vyk-vitals__meta'}>
          {throttled ? 'THROTTLING DETECTED' : 'no throttling'}
        </span>
      </div>
      <div className="vyk-vitals__cells">
        <VitalsPanel
          label="GPU"
          icon="◇"
          temp={snapshot ? num(snapshot.gpuTemp?.current) : -1}
          peak={snapshot ? num(snapshot.gpuTemp?.high) : -1}
          use={snapshot ? num(snapshot.gpuUsage?.currentPct) : -1}
          clockMhz={snapshot ? snapshot.gpuClockMhz : 0}
          throttling={throttled}
        />
        <VitalsPanel
          label="CPU"
          icon="◆"
          temp={snapshot ? num(snapshot.cpuTemp?.current) : -1}
          peak={snapshot ? num(snapshot.cpuTemp?.high) : -1}
          use={snapshot ? num(snapshot.cpuUsage?.currentPct) : -1}
          clockMhz={snapshot ? snapshot.cpuFreqMhz : 0}
          throttling={false}
        />
      </div>
    </section>
  );
}

function VitalFigure({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="vyk-vital">
      <div className="vyk-vital__label">{label}</div>
      <div className="vyk-vital__value vyk-mono">{value}</div>
      <div className="vyk-vital__note">{note}</div>
    </div>
  );
}

type FigureRange = '30d' | '1y';

interface HistoryFigureProps {
  label: string;
  value: string;
  note: string;
  metric: string;
  stat: 'avg' | 'max';
  demo: boolean;
}

export function HistoryFigure({ label, value, note, metric, stat, demo }: HistoryFigureProps) {
  const [open, setOpen] = useState(false);
  const [range, setRange] = useState<FigureRange>('30d');
  const [list, setList] = useState<DaySample[]>([]);
  const [loading, setLoading] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    const token = ++request.current;
    if (!open) {
      setLoading(false);
      return;
    }
    const days = range === '30d' ? 30 : 365;
    if (demo) {
      setList(demoDaySeries(metric, days));
      return;
    }
    setLoading(true);
    getHistoryDaily(days).then(
      (answer) => {
        if (request.current !== token) return;
        const samples = answer && typeof answer === 'object' ? answer[metric] : undefined;
        setList(Array.isArray(samples) ? samples : []);
        setLoading(false);
      },
      () => {
        if (request.current !== token) return;
        setList([]);
        setLoading(false);
      },
    );
  }, [open, range, metric, demo]);

  return (
    <div className={open ? 'vyk-vital vyk-vital--expandable vyk-vital--open' : 'vyk-vital vyk-vital--expandable'}>
      <button type="button" className="vyk-vital__head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="vyk-vital__label">{label}</span>
        <span className="vyk-vital__value vyk-mono">{value}</span>
        <span className="vyk-vital__chevron">{open ? '▲' : '▼'}</span>
        <span className="vyk-vital__note">{note}</span>
      </button>
      {open ? (
        <div className="vyk-vital__dropdown">
          <div className="vyk-vital__range">
            {(['30d', '1y'] as const).map((r) => (
              <button
                key={r}
                type="button"
                className={r === range ? 'vyk-vital__range-btn vyk-vital__range-btn--active' : 'vyk-vital__range-btn'}
                onClick={() => setRange(r)}
              >
                {r === '30d' ? '30D' : '1Y'}
              </button>
            ))}
          </div>
          <div className="vyk-vital__chart">
            <DayChart samples={list} stat={stat} loading={loading} />
          </div>
        </div>
      ) : null}
    </div>
  );
}

// The vitals card: the live panels and, once a snapshot is present, the strip
// of session figures.
export function VitalsCard({ snapshot, demo = pageEnv.demo }: { snapshot: SystemSnapshot | null; demo?: boolean }) {
  return (
    <section className="vyk-dash-vitals">
      <LiveVitals snapshot={snapshot} />
      {snapshot ? (
        <div className="vyk-dash-vitals__strip">
          <HistoryFigure label="GPU AVG" value={formatSessionTemp(snapshot.gpuTemp?.averageSession)} note="this session" metric="gpu_temp" stat="avg" demo={demo} />
          <HistoryFigure label="GPU PEAK" value={formatSessionTemp(snapshot.gpuTemp?.high)} note="session high" metric="gpu_temp" stat="max" demo={demo} />
          <HistoryFigure label="CPU AVG" value={formatSessionTemp(snapshot.cpuTemp?.averageSession)} note="this session" metric="cpu_temp" stat="avg" demo={demo} />
          <HistoryFigure label="CPU PEAK" value={formatSessionTemp(snapshot.cpuTemp?.high)} note="session high" metric="cpu_temp" stat="max" demo={demo} />
          <VitalFigure
            label="VRAM"
            value={snapshot.gpu?.vramMb > 0 ? `${(snapshot.gpu.vramMb / 1024).toFixed(0)} GB` : '—'}
            note={(snapshot.gpu?.vendor ?? '').toUpperCase()}
          />
          {snapshot.gpu?.driverVersion ? <VitalFigure label="DRIVER" value={snapshot.gpu.driverVersion} note="gpu driver" /> : null}
        </div>
      ) : null}
    </section>
  );
}
