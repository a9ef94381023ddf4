#!/usr/bin/env python3
"""A tiny Kubernetes API server for tests: enough of the API for the real
kubectl to list namespaces, services, deployments, statefulsets and pods.

It listens on 127.0.0.1 (a free port unless --port is given), writes the port
to --port-file once it accepts connections, and can write a kubeconfig that
points kubectl at it (--kubeconfig). The objects come from a JSON fixture that
is read again on every request, so a test can change the cluster between two
kubectl calls:

    {
      "namespaces": ["default", "kube-system", "shop"],
      "services": [{"metadata": {"name": "cart", "namespace": "shop"},
                    "spec": {"type": "ClusterIP", "ports": [...]}}],
      "deployments": [{"metadata": {"name": "cart", "namespace": "shop"}}],
      "statefulsets": [], "pods": [],
      "faults": [{"path": "/api/v1/namespaces/shop/services", "status": 500,
                  "message": "etcd is on fire"},
                 {"path": "/api/v1/namespaces/shop/services/cart", "raw": "not json"}]
    }

Objects are served as given, with apiVersion and kind filled in. A fault
matches the request path (without the query) exactly: "raw" answers 200 with
that body, otherwise "status" answers with a Kubernetes Status object. Every
request is appended to --log as "METHOD PATH?QUERY".
"""

import argparse
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

# kind, list kind, API version and URL segment of each served resource.
RESOURCES = {
    "namespaces": ("Namespace", "NamespaceList", "v1", False),
    "services": ("Service", "ServiceList", "v1", True),
    "pods": ("Pod", "PodList", "v1", True),
    "deployments": ("Deployment", "DeploymentList", "apps/v1", True),
    "statefulsets": ("StatefulSet", "StatefulSetList", "apps/v1", True),
}

SHORT_NAMES = {"namespaces": ["ns"], "services": ["svc"], "pods": ["po"], "deployments": ["deploy"],
               "statefulsets": ["sts"]}

VERBS = ["create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"]


def resource_list(group_version, names):
    resources = []
    for name in names:
        kind, _, _, namespaced = RESOURCES[name]
        resources.append({"name": name, "singularName": kind.lower(), "namespaced": namespaced, "kind": kind,
                          "verbs": VERBS, "shortNames": SHORT_NAMES.get(name, [])})
    return {"kind": "APIResourceList", "apiVersion": "v1", "groupVersion": group_version, "resources": resources}


DISCOVERY = {
    "/version": {"major": "1", "minor": "32", "gitVersion": "v1.32.0", "gitCommit": "fake", "gitTreeState": "clean",
                 "buildDate": "2025-01-01T00:00:00Z", "goVersion": "go1.23", "compiler": "gc",
                 "platform": "linux/amd64"},
    "/api": {"kind": "APIVersions", "versions": ["v1"],
             "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": "127.0.0.1"}]},
    "/apis": {"kind": "APIGroupList", "apiVersion": "v1", "groups": [
        {"name": "apps", "versions": [{"groupVersion": "apps/v1", "version": "v1"}],
         "preferredVersion": {"groupVersion": "apps/v1", "version": "v1"}}]},
    "/api/v1": resource_list("v1", ["namespaces", "services", "pods"]),
    "/apis/apps/v1": resource_list("apps/v1", ["deployments", "statefulsets"]),
}


def status(code, reason, message, name=None, kind=None):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure", "message": message,
            "reason": reason, "code": code}
    if name is not None:
        body["details"] = {"name": name, "kind": kind}
    return code, body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep stderr quiet; requests go to --log
        pass

    def do_GET(self):
        url = urlsplit(self.path)
        with self.server.log_lock:
            if self.server.log_path:
                with open(self.server.log_path, "a") as log:
                    log.write(f"GET {self.path}\n")
        fixture = self.server.load_fixture()
        for fault in fixture.get("faults", []):
            if fault.get("path") == url.path:
                if "raw" in fault:
                    return self.send(200, fault["raw"].encode(), "application/json")
                code, body = status(fault.get("status", 500), fault.get("reason", "InternalError"),
                                    fault.get("message", "fake failure"))
                return self.send_json(code, body)
        if url.path in DISCOVERY:
            return self.send_json(200, DISCOVERY[url.path])
        code, body = self.route(url.path, parse_qs(url.query), fixture)
        self.send_json(code, body)

    def route(self, path, query, fixture):
        parts = [p for p in path.split("/") if p]
        # /api/v1/... or /apis/apps/v1/...
        if parts[:2] == ["api", "v1"]:
            rest = parts[2:]
        elif parts[:3] == ["apis", "apps", "v1"]:
            rest = parts[3:]
        else:
            return status(404, "NotFound", "the server could not find the requested resource")
        namespace = None
        if len(rest) >= 3 and rest[0] == "namespaces":
            namespace, rest = rest[1], rest[2:]
        if not rest or rest[0] not in RESOURCES:
            return status(404, "NotFound", "the server could not find the requested resource")
        resource, name = rest[0], (rest[1] if len(rest) > 1 else None)
        kind, list_kind, api_version, _ = RESOURCES[resource]
        if namespace is not None and namespace not in fixture.get("namespaces", []):
            return status(404, "NotFound", f'namespaces "{namespace}" not found', namespace, "namespaces")
        items = [self.complete(obj, kind, api_version) for obj in self.objects(fixture, resource)]
        if namespace is not None:
            items = [o for o in items if o["metadata"].get("namespace") == namespace]
        if name is not None:
            for obj in items:
                if obj["metadata"].get("name") == name:
                    return 200, obj
            return status(404, "NotFound", f'{resource} "{name}" not found', name, resource)
        selector = query.get("labelSelector", [""])[0]
        if selector:
            wanted = dict(term.split("=", 1) for term in selector.split(",") if "=" in term)
            items = [o for o in items
                     if all(o["metadata"].get("labels", {}).get(k) == v for k, v in wanted.items())]
        return 200, {"kind": list_kind, "apiVersion": api_version, "metadata": {"resourceVersion": "1"},
                     "items": items}

    @staticmethod
    def objects(fixture, resource):
        if resource == "namespaces":
            return [{"metadata": {"name": n}, "status": {"phase": "Active"}} for n in fixture.get("namespaces", [])]
        return fixture.get(resource, [])

    @staticmethod
    def complete(obj, kind, api_version):
        obj = dict(obj)
        obj.setdefault("apiVersion", api_version)
        obj.setdefault("kind", kind)
        obj["metadata"] = dict(obj.get("metadata", {}))
        obj["metadata"].setdefault("uid", "00000000-0000-0000-0000-000000000000")
        obj["metadata"].setdefault("creationTimestamp", "2025-01-01T00:00:00Z")
        return obj

    def send_json(self, code, body):
        self.send(code, json.dumps(body).encode(), "application/json")

    def send(self, code, data, content_type):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, fixture_path, log_path):
        super().__init__(("127.0.0.1", port), Handler)
        self.fixture_path = fixture_path
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def load_fixture(self):
        if not self.fixture_path:
            return {"namespaces": ["default", "kube-system"]}
        with open(self.fixture_path) as f:
            return json.load(f)


KUBECONFIG = """apiVersion: v1
kind: Config
clusters:
- name: fake
  cluster:
    server: http://127.0.0.1:{port}
contexts:
- name: fake
  context:
    cluster: fake
    user: fake
current-context: fake
users:
- name: fake
  user: {{}}
"""


def write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--fixture")
    parser.add_argument("--port-file")
    parser.add_argument("--kubeconfig")
    parser.add_argument("--log")
    args = parser.parse_args()
    server = Server(args.port, args.fixture, args.log)
    port = server.server_address[1]
    if args.kubeconfig:
        write_atomic(args.kubeconfig, KUBECONFIG.format(port=port))
    if args.port_file:
        write_atomic(args.port_file, f"{port}\n")
    else:
        print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
