import type { DaySample } from '../lib/types';
import { dayChartGeometry } from './geometry';

export function DayChart({ samples, stat, loading }: { samples: readonly DaySample[]; stat: 'avg' | 'max'; loading: boolean }) {
  if (loading) return <div className="vyk-vital__chart-empty">LOADING…</div>;
  const g = dayChartGeometry(samples, stat);
  if (!g) return <div className="vyk-vital__chart-empty">NO HISTORY YET</div>;
  return (
    <svg className="vyk-vital__spark" viewBox="0 0 300 60" preserveAspectRatio="none" aria-hidden="true">
      <line x1="20" y1={g.meanY} x2="294" y2={g.meanY} stroke="var(--vyk-border-strong)" strokeWidth="1" strokeDasharray="2 3" />
      <path d={g.area} fill="var(--vyk-status-good-glow, rgba(255,255,255,0.08))" opacity="0.35" />
      <path d={g.line} fill="none" stroke="var(--vyk-text)" strokeWidth="1.2" vectorEffect="non-scaling-stroke" />
      <text className="vyk-vital__spark-axis" x="17" y="10" textAnchor="end">
        {g.hiLabel}
      </text>
      <text className="vyk-vital__spark-axis" x="17" y="46" textAnchor="end">
        {g.loLabel}
      </text>
      <text className="vyk-vital__spark-legend" x="20" y="57">
        {g.firstDay}
      </text>
      <text className="vyk-vital__spark-legend" x="294" y="57" textAnchor="end">
        {g.legend}
      </text>
    </svg>
  );
}
