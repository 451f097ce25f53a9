import { sparkline } from './geometry';

function Spark({ values, inverted, block }: { values: readonly number[]; inverted: boolean; block: string }) {
  const g = sparkline(values, inverted);
  return (
    <svg className={`${block}__spark`} viewBox="0 0 100 34" preserveAspectRatio="none" aria-hidden="true">
      {g.flat ? (
        <line x1="0" y1="31" x2="100" y2="31" stroke="var(--vyk-border)" strokeWidth="1" vectorEffect="non-scaling-stroke" />
      ) : (
        <>
          <polygon className={`${block}__spark-area`} points={g.area} />
          <polyline className={`${block}__spark-line`} points={g.points} fill="none" vectorEffect="non-scaling-stroke" />
          <circle className={`${block}__spark-lead`} cx={g.lead!.cx} cy={g.lead!.cy} r="1.6" />
        </>
      )}
    </svg>
  );
}

export function VitalsSparkline({ values }: { values: readonly number[] }) {
  return <Spark values={values} inverted={false} block="vyk-vitals" />;
}

export function NetworkSparkline({ values, inverted = false }: { values: readonly number[]; inverted?: boolean }) {
  return <Spark values={values} inverted={inverted} block="vyk-net-top" />;
}
