"""The heartbeat payload's keys, in the order the service expects them: what
the probe and desktop tests compare the program's real beats against."""

HEARTBEAT_KEYS = [
    "rig_id", "user_id", "hostname", "gpu_model", "gpu_vendor", "vram_mb", "app_version", "gpu_temp_c",
    "cpu_temp_c", "gpu_util_pct", "cpu_util_pct", "ram_used_pct", "gpu_clock_mhz", "is_throttled",
    "care_subscribed", "hours_since_last_service", "session_seconds", "ui_fps", "phase", "gate",
    "miner_running", "miner_dry_run", "mining_enabled", "cpu_mining_enabled", "is_afk",
    "session_mining_seconds", "session_job_seconds", "session_jobs_completed", "session_gross_eur",
    "session_sats",
]
