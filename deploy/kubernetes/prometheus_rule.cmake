# Makes, from the Prometheus rule file alerts.yml, the same groups for the
# prometheus-operator: a PrometheusRule manifest for the kustomize component,
# and Helm values that add it to the chart's extraManifests beside the
# ConfigMap of helm-node-exporter-values.yaml. Run by the build (cmake -P)
# each time alerts.yml changes, so that the rules are written in one place.
#   cmake -DALERTS=alerts.yml -DVALUES=helm-node-exporter-values.yaml
#         -DRULE=OUT/prometheus-rule.yaml -DHELM=OUT/helm-node-exporter-prometheus-rule.yaml -P prometheus_rule.cmake

# `text` with every line but the empty ones indented by `indent`.
function(indented text indent out)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n${indent}" text "${indent}${text}")
  string(REGEX REPLACE "\n *\n" "\n\n" text "${text}")
  string(REGEX REPLACE "\n *\n" "\n\n" text "${text}")
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

file(READ "${ALERTS}" alerts)
# Its opening comment speaks of prometheus.yml.
string(REGEX REPLACE "^(#[^\n]*\n)+" "" alerts "${alerts}")
indented("${alerts}" "  " groups)
set(rule "apiVersion: monitoring.coreos.com/v1
kind: PrometheusRule
metadata:
  name: certificate-metrics
  labels:
    app.kubernetes.io/name: certificate-metrics
spec:
${groups}")
file(WRITE "${RULE}" "# Made by the build from alerts.yml, whose groups this rule carries: edit
# alerts.yml, not this file. For the prometheus-operator (kube-prometheus
# selects every PrometheusRule; kube-prometheus-stack those labelled
# release: ITS_RELEASE, unless its ruleSelectorNilUsesHelmValues is false).
${rule}")

# The chart puts each manifest through tpl, which would read the rules'
# own {{ $labels.file }} as its template: each {{ is written as a template
# that prints it.
string(REPLACE "{{" "{{ \"{{\" }}" escaped "${rule}")
indented("${escaped}" "    " escaped)
file(READ "${VALUES}" values)
string(FIND "${values}" "\nextraManifests:\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${VALUES} has no extraManifests list")
endif()
string(SUBSTRING "${values}" ${start} -1 manifests)
file(WRITE "${HELM}" "# Made by the build from helm-node-exporter-values.yaml and alerts.yml: the
# chart's extraManifests with the PrometheusRule of the alerts beside the
# ConfigMap. Give it after the values it completes, for a cluster with the
# prometheus-operator:
#
#   helm upgrade --install node-exporter prometheus-community/prometheus-node-exporter \\
#     --namespace monitoring -f helm-node-exporter-values.yaml -f helm-node-exporter-prometheus-rule.yaml
#
# Its list replaces that of helm-node-exporter-values.yaml, so it repeats the
# ConfigMap.
${manifests}  - |
${escaped}")
