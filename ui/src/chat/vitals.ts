// What the assistant is told about the rig with every question: the current
// snapshot, the thermal status, the care-service counter and the 30-day
// temperature figures.
import type { DailyHistory, DaySample, Json, SystemSnapshot, ThermalStatus } from '../lib/types';

export interface HistoryFigures {
  gpuAvg?: number;
  gpuMax?: number;
  cpuAvg?: number;
  cpuMax?: number;
  days: number;
}

// One decimal, halves upward (toFixed rounds the exact binary value).
const oneDecimal = (value: number) => Number(value.toFixed(1));

function series(history: DailyHistory | null | undefined, metric: string): DaySample[] | null {
  if (!history || typeof history !== 'object') return null;
  const days = (history as Record<string, unknown>)[metric];
  return Array.isArray(days) && days.length > 0 ? (days as DaySample[]) : null;
}

// The 30-day figures of an answer of get_history_daily, or null when it has
// neither temperature series.
export function historyFigures(history: DailyHistory | null | undefined): HistoryFigures | null {
  const gpu = series(history, 'gpu_temp');
  const cpu = series(history, 'cpu_temp');
  if (!gpu && !cpu) return null;
  const average = (days: DaySample[]) => oneDecimal(days.reduce((sum, d) => sum + d.avg, 0) / days.length);
  const maximum = (days: DaySample[]) => oneDecimal(Math.max(...days.map((d) => d.max)));
  const figures: HistoryFigures = { days: Math.max(gpu?.length ?? 0, cpu?.length ?? 0) };
  if (gpu) {
    figures.gpuAvg = average(gpu);
    figures.gpuMax = maximum(gpu);
  }
  if (cpu) {
    figures.cpuAvg = average(cpu);
    figures.cpuMax = maximum(cpu);
  }
  return figures;
}

export interface VitalsInputs {
  health: SystemSnapshot | null;
  thermal: ThermalStatus | null;
  serviceHours: number;
  serviceThreshold: number | null;
  figures: HistoryFigures | null;
}

// The `vitals` object: empty while there is no snapshot; readings the
// snapshot gives as null stay null.
export function buildVitals({ health, thermal, serviceHours, serviceThreshold, figures }: VitalsInputs): {
  [key: string]: Json;
} {
  if (!health) return {};
  const v = (value: unknown): Json => (value === undefined ? null : (value as Json));
  const gpu = health.gpu ?? ({} as SystemSnapshot['gpu']);
  const gpuTemp = health.gpuTemp ?? ({} as SystemSnapshot['gpuTemp']);
  const cpuTemp = health.cpuTemp ?? ({} as SystemSnapshot['cpuTemp']);
  const out: { [key: string]: Json } = {
    hostname: v(health.hostname),
    cpuModel: v(health.cpuModel),
    gpuModel: v(gpu.model),
    gpuVendor: v(gpu.vendor),
  };
  if (gpu.driverVersion !== null && gpu.driverVersion !== undefined) out.gpuDriverVersion = gpu.driverVersion;
  Object.assign(out, {
    uptimeHours: typeof health.uptimeSeconds === 'number' ? Math.round(health.uptimeSeconds / 3600) : null,
    gpuTempC: v(gpuTemp.current),
    gpuTempSessionAvgC: v(gpuTemp.averageSession),
    gpuTempSessionPeakC: v(gpuTemp.high),
    gpuTempAllTimeAvgC: v(gpuTemp.averageAllTime),
    cpuTempC: v(cpuTemp.current),
    cpuTempSessionAvgC: v(cpuTemp.averageSession),
    cpuTempSessionPeakC: v(cpuTemp.high),
    cpuTempAllTimeAvgC: v(cpuTemp.averageAllTime),
    cpuUsagePct: v(health.cpuUsage?.currentPct),
    gpuUsagePct: v(health.gpuUsage?.currentPct),
    ramUsedPct: v(health.ramUsedPct),
    ramTotalGb: v(health.ramTotalGb),
    vramUsedMb: v(health.vramUsedMb),
    vramTotalMb: v(health.vramTotalMb),
    cpuFreqMhz: v(health.cpuFreqMhz),
    gpuClockMhz: v(health.gpuClockMhz),
    memClockMhz: v(health.memClockMhz),
    diskFreeGb: v(health.diskFreeGb),
    diskTotalGb: v(health.diskTotalGb),
    isThrottled: health.isThrottled === true || thermal?.throttling === true,
    netPingMs: v(health.netPingMs),
    netUpKbps: v(health.netUpKbps),
    netDownKbps: v(health.netDownKbps),
    hoursSinceLastService: serviceHours,
  });
  if (serviceThreshold !== null) out.serviceThresholdHours = serviceThreshold;
  if (figures) {
    if (figures.gpuAvg !== undefined) {
      out.history30GpuTempAvgC = figures.gpuAvg;
      out.history30GpuTempMaxC = figures.gpuMax ?? null;
    }
    if (figures.cpuAvg !== undefined) {
      out.history30CpuTempAvgC = figures.cpuAvg;
      out.history30CpuTempMaxC = figures.cpuMax ?? null;
    }
    out.historyDays = figures.days;
  }
  return out;
}
