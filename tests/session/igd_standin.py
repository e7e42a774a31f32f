#!/usr/bin/env python3
"""A stand-in Internet gateway device for the port-mapping tests (standard library only).

Serves a root description with a WANIPConnection service on 127.0.0.1 and answers its SOAP
actions: status, external address, the port-mapping table (by index and by port), adding
and deleting mappings. The table starts with the --preset entries
("port:protocol:client:description"). GET /table lists the table, one
"port protocol client description" line per entry. Its port is written to --port-file.
"""
import argparse
import http.server
import os
import re
import socketserver
import threading

IP_SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
CIF_SERVICE = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"


def describe(port, with_wan):
    base = "http://127.0.0.1:%d" % port
    wan = ""
    if with_wan:
        wan = ("<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
               "<serviceList><service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1"
               "</serviceId><controlURL>/ctl/CIF</controlURL><eventSubURL>/evt/CIF</eventSubURL>"
               "<SCPDURL>/cif.xml</SCPDURL></service></serviceList>"
               "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
               "<serviceList><service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1"
               "</serviceId><controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
               "<SCPDURL>/ipc.xml</SCPDURL></service></serviceList></device></deviceList>"
               "</device></deviceList>") % (CIF_SERVICE, IP_SERVICE)
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major>'
            "<minor>0</minor></specVersion><URLBase>%s/</URLBase><device>"
            "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
            "<friendlyName>Stand-in gateway</friendlyName><UDN>uuid:0000-standin</UDN>%s</device></root>"
            % (base, wan))


def envelope(action, fields, service=IP_SERVICE):
    body = "".join("<%s>%s</%s>" % (k, v, k) for k, v in fields)
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:%sResponse xmlns:u="%s">%s'
            "</u:%sResponse></s:Body></s:Envelope>" % (action, service, body, action))


def fault(code, text):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault><faultcode>s:Client'
            "</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
            'xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode><errorDescription>%s'
            "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>" % (code, text))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind="text/xml"):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        s = self.server.standin
        if self.path == "/rootDesc.xml":
            self.reply(200, describe(self.server.server_address[1], s.with_wan))
        elif self.path == "/table":
            with s.lock:
                lines = ["%d %s %s %s" % (p, proto, client, desc) for (p, proto), (client, desc) in s.table.items()]
            self.reply(200, "".join(l + "\n" for l in lines), "text/plain")
        else:
            self.reply(404, "")

    def do_POST(self):
        s = self.server.standin
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        args = dict(re.findall(r"<(New\w+)>([^<]*)</\1>", body))
        with s.lock:
            if action == "GetStatusInfo":
                self.reply(200, envelope(action, [("NewConnectionStatus", s.status),
                                                  ("NewLastConnectionError", "ERROR_NONE"), ("NewUptime", "10")]))
            elif action == "GetExternalIPAddress":
                self.reply(200, envelope(action, [("NewExternalIPAddress", s.external)]))
            elif action == "GetGenericPortMappingEntry":
                index = int(args.get("NewPortMappingIndex", "-1"))
                entries = list(s.table.items())
                if index < 0 or index >= len(entries):
                    self.reply(500, fault(713, "SpecifiedArrayIndexInvalid"))
                    return
                (p, proto), (client, desc) = entries[index]
                self.reply(200, envelope(action, [
                    ("NewRemoteHost", ""), ("NewExternalPort", p), ("NewProtocol", proto), ("NewInternalPort", p),
                    ("NewInternalClient", client), ("NewEnabled", "1"), ("NewPortMappingDescription", desc),
                    ("NewLeaseDuration", "0")]))
            elif action == "GetSpecificPortMappingEntry":
                key = (int(args.get("NewExternalPort", "0")), args.get("NewProtocol", ""))
                if key not in s.table:
                    self.reply(500, fault(714, "NoSuchEntryInArray"))
                    return
                client, desc = s.table[key]
                self.reply(200, envelope(action, [("NewInternalPort", key[0]), ("NewInternalClient", client),
                                                  ("NewEnabled", "1"), ("NewPortMappingDescription", desc),
                                                  ("NewLeaseDuration", "0")]))
            elif action == "AddPortMapping":
                key = (int(args.get("NewExternalPort", "0")), args.get("NewProtocol", ""))
                if s.refuse_add or (key in s.table and s.table[key][0] != args.get("NewInternalClient")):
                    self.reply(500, fault(718, "ConflictInMappingEntry"))
                    return
                s.table[key] = (args.get("NewInternalClient", ""), args.get("NewPortMappingDescription", ""))
                self.reply(200, envelope(action, []))
            elif action == "DeletePortMapping":
                key = (int(args.get("NewExternalPort", "0")), args.get("NewProtocol", ""))
                if s.table.pop(key, None) is None:
                    self.reply(500, fault(714, "NoSuchEntryInArray"))
                    return
                self.reply(200, envelope(action, []))
            else:
                self.reply(500, fault(401, "Invalid Action"))


class StandIn:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.status = args.status
        # A public-looking address: the library treats reserved ones as not connected.
        self.external = args.external
        self.refuse_add = args.refuse_add
        self.with_wan = not args.no_wan
        self.table = {}
        for preset in args.preset:
            port, proto, client, desc = preset.split(":", 3)
            self.table[(int(port), proto)] = (client, desc)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--status", default="Connected")
    parser.add_argument("--external", default="11.22.33.44")
    parser.add_argument("--refuse-add", action="store_true")
    parser.add_argument("--no-wan", action="store_true", help="a device without a WAN connection service")
    parser.add_argument("--preset", action="append", default=[])
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.standin = StandIn(args)
    with open(args.port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(args.port_file + ".part", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
