"""The aggregates of repeated Google Benchmark runs (bench_viewer's JSON), in seconds."""
import json


def aggregates(path):
    """{benchmark: {"median": s, "stddev": s}} of the runs in milliseconds at path."""
    result = {}
    for run in json.load(open(path))["benchmarks"]:
        if run.get("aggregate_name") in ("median", "stddev"):
            result.setdefault(run["run_name"].split("/")[0], {})[run["aggregate_name"]] = run["real_time"] / 1000.0
    return result
